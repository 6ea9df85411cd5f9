// The one place where velmark-cut calls the velmark library, through its installed interface.

#include "sent_items.hpp"

#include <memory>
#include <utility>

#include "platform/files.hpp"

namespace velmark::cut {

bool readSentItems(const std::string& path, std::vector<SentItem>& items, std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
  if (file == nullptr || isDirectory(file.get())) {
    error = "cannot open " + path;
    return false;
  }
  std::optional<std::vector<SegmentItem>> read = readSegmentItemsStream(file.get());
  if (!read) {
    error = "cannot read " + path;
    return false;
  }
  items = std::move(*read);
  return true;
}

}  // namespace velmark::cut
