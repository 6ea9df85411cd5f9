// The C interface over the C++ one: no C++ type or exception crosses it.
#include "velmark.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "item_mapping.hpp"
#include "trace_data.hpp"

struct velmark_trace {
  velmark::TraceData data;
};

namespace {

thread_local std::string lastError;

// Runs `call`, which may fail with messages sent to its sink; keeps them as the
// thread's last error. Running out of memory (or room: a count too large to hold)
// is a failure like any other.
template <typename Call>
auto keepingMessages(const Call& call) -> decltype(call(velmark::MessageSink{})) {
  std::string messages;
  const velmark::MessageSink sink = [&messages](std::string_view message) { messages.append(message); };
  try {
    auto result = call(sink);
    if (!result) lastError = std::move(messages);
    return result;
  } catch (const std::exception&) {
    lastError = "Out of memory\n";
    return {};
  }
}

}  // namespace

extern "C" {

velmark_trace* velmark_trace_open(const char* path) {
  if (path == nullptr) {
    lastError = "No trace path given\n";
    return nullptr;
  }
  std::optional<velmark::TraceData> data =
      keepingMessages([path](const velmark::MessageSink& sink) { return velmark::readTraceFile(path, sink); });
  if (!data) return nullptr;
  velmark_trace* trace = new (std::nothrow) velmark_trace{std::move(*data)};
  if (trace == nullptr) lastError = "Out of memory\n";
  return trace;
}

int velmark_map_item(const velmark_trace* trace, uint32_t fs, double start, double length, uint64_t* start_out,
                     uint64_t* n_out) {
  if (trace == nullptr || start_out == nullptr || n_out == nullptr) {
    lastError = "No trace or output given\n";
    return -1;
  }
  const std::optional<velmark::MappedItem> item = keepingMessages(
      [&](const velmark::MessageSink& sink) { return velmark::mapItem(trace->data, fs, start, length, sink); });
  if (!item) return -1;
  *start_out = item->start;
  *n_out = item->n;
  return 0;
}

int velmark_map_items(const velmark_trace* trace, uint32_t fs, size_t count, const double* starts,
                      const double* lengths, uint64_t* starts_out, uint64_t* ns_out) {
  if (trace == nullptr || (count > 0 && (starts == nullptr || lengths == nullptr || starts_out == nullptr ||
                                         ns_out == nullptr))) {
    lastError = "No trace, items or outputs given\n";
    return -1;
  }
  try {
    std::vector<std::optional<velmark::MappedItem>> results(count);
    // Each unmapped item has exactly one message, in item order: numbered here.
    std::vector<std::string> messages;
    const bool all = velmark::mapItems(trace->data, fs, {starts, count}, {lengths, count}, results,
                                       velmark::collectMessages(messages));
    std::string failures;
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
      starts_out[k] = results[k] ? results[k]->start : 0;
      ns_out[k] = results[k] ? results[k]->n : 0;
      if (!results[k] && next < messages.size()) failures += "item " + std::to_string(k) + ": " + messages[next++];
    }
    if (all) return 0;
    lastError = std::move(failures);
    return -1;
  } catch (const std::exception&) {
    lastError = "Out of memory\n";
    return -1;
  }
}

const char* velmark_last_error(void) { return lastError.c_str(); }

void velmark_trace_close(velmark_trace* trace) { delete trace; }

}  // extern "C"
