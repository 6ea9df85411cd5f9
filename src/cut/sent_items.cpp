// The one place where velmark-cut calls the velmark library.

#include "sent_items.hpp"

#include <memory>

#include "batch/rewrite.hpp"
#include "platform/files.hpp"

namespace velmark::cut {

bool readSentItems(const std::string& path, std::vector<SentItem>& items, std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
  if (file == nullptr || isDirectory(file.get())) {
    error = "cannot open " + path;
    return false;
  }
  const ItemLinesEnd end = readItemLines(file.get(), 0, [&](const ItemLine& line) {
    items.push_back({line.lineNumber, line.start, line.length});
    return true;
  });
  if (end == ItemLinesEnd::ReadFailed) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace velmark::cut
