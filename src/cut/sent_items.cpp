// The one place where velmark-cut calls the velmark library, through its installed interface.

#include "sent_items.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "platform/files.hpp"
#include "programs/system_reason.hpp"

namespace velmark::cut {

bool readSentItems(const std::string& path, std::vector<SentItem>& items, std::string& error) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
  if (file == nullptr) {
    error = "cannot open " + path + ": " + programs::systemReason(errno != 0 ? errno : EIO);
    return false;
  }
  // Some platforms open a directory for reading, with no errno of its own.
  if (isDirectory(file.get())) {
    error = "cannot open " + path + ": " + programs::systemReason(EISDIR);
    return false;
  }
  errno = 0;
  ErrorCode failure = ErrorCode::none;  // the messages are the library's; velmark-cut words its own
  std::optional<std::vector<SegmentItem>> read =
      readSegmentItemsStream(file.get(), path, 0, [&failure](ErrorCode code, std::string_view) { failure = code; });
  // Memory running out ends the run as it does anywhere else in velmark-cut.
  if (failure == ErrorCode::outOfMemory) throw std::bad_alloc();
  if (!read) {
    error = "cannot read " + path + ": " + programs::systemReason(errno != 0 ? errno : EIO);
    return false;
  }
  items = std::move(*read);
  return true;
}

std::optional<TraceData> readSentTrace(const std::string& path, std::string& messages) {
  return readTraceFile(path, [&](std::string_view message) { messages.append(message); });
}

std::vector<std::optional<MappedItem>> mapSentItems(const TraceData& trace, std::uint32_t rate,
                                                    const std::vector<SentItem>& items, std::vector<std::string>& messages) {
  std::vector<double> starts;
  std::vector<double> lengths;
  for (const SentItem& item : items) {
    starts.push_back(item.start);
    lengths.push_back(item.length);
  }
  std::vector<std::optional<MappedItem>> mapped(items.size());
  std::vector<std::string> raised;
  mapItems(trace, rate, starts, lengths, mapped, collectMessages(raised));
  // One message per unmapped item, in the order of the items.
  messages.assign(items.size(), "");
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size() && next < raised.size(); ++i) {
    if (!mapped[i]) messages[i] = raised[next++];
  }
  return mapped;
}

}  // namespace velmark::cut
