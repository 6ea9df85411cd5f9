// consumer TRACE UNDO_CONCAT OUTPUT: maps one item at 4 s and rewrites a segmentation
// file through the installed interface; then shows that a failure's messages reach
// the sink it passes, not standard error.
#include <velmark/velmark.hpp>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::optional<velmark::TraceData> trace = velmark::readTraceFile(argv[1]);
  if (!trace) return 1;
  const std::optional<velmark::MappedItem> item = velmark::mapItem(*trace, 16000, 64000, 64000);
  if (!item) return 1;
  std::printf("%llu %llu\n", static_cast<unsigned long long>(item->start), static_cast<unsigned long long>(item->n));
  if (!velmark::rewriteSegmentsFile(*trace, 16000, argv[2], argv[3])) return 1;

  std::vector<std::string> messages;
  if (velmark::mapItem(*trace, 16000, 1e9, 1, velmark::collectMessages(messages))) return 1;
  const std::string missing = std::string(argv[1]) + ".missing";
  if (velmark::readTraceFile(missing, velmark::collectMessages(messages))) return 1;
  for (const std::string& message : messages) std::printf("captured: %s", message.c_str());
  return 0;
}
