// consumer TRACE UNDO_CONCAT OUTPUT: maps one item at 4 s and rewrites a segmentation
// file through the installed interface; then shows that a failure's messages reach
// the sink it passes, not standard error, each with its failure's code.
#include <velmark/velmark.hpp>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: consumer TRACE UNDO_CONCAT OUTPUT\n"
               "Maps the item at 4 s through the JBM trace TRACE, rewrites the segmentation file UNDO_CONCAT\n"
               "into OUTPUT as velmark -file does, and shows the messages of two failures.\n",
               stderr);
    return 2;
  }
  if (velmark::version() != VELMARK_VERSION_STRING) return 1;
  std::printf("velmark %s\n", VELMARK_VERSION_STRING);
  const std::optional<velmark::TraceData> trace = velmark::readTraceFile(argv[1]);
  if (!trace) return 1;
  const std::optional<velmark::MappedItem> item = velmark::mapItem(*trace, 16000, 64000, 64000);
  if (!item) return 1;
  std::printf("%llu %llu\n", static_cast<unsigned long long>(item->start), static_cast<unsigned long long>(item->n));
  if (!velmark::rewriteSegmentsFile(*trace, 16000, argv[2], argv[3])) return 1;

  const velmark::MessageSink sink = [](velmark::ErrorCode code, std::string_view message) {
    message.remove_suffix(1);  // the line end
    std::printf("captured: %.*s (%s)\n", static_cast<int>(message.size()), message.data(), velmark::errorCodeName(code));
  };
  if (velmark::mapItem(*trace, 16000, 1e9, 1, sink)) return 1;
  if (velmark::readTraceFile(std::string(argv[1]) + ".missing", sink)) return 1;
  return 0;
}
