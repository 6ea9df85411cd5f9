// The C interface over the C++ one: no C++ type or exception crosses it.
#include "velmark.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "item_mapping.hpp"
#include "segments.hpp"
#include "trace_data.hpp"
#include "version.hpp"

struct velmark_trace {
  velmark::TraceData data;
};

namespace {

thread_local std::string lastError;
thread_local velmark_error lastCode = VELMARK_OK;

static_assert(static_cast<int>(velmark::ErrorCode::invalidArgument) == VELMARK_ERROR_INVALID_ARGUMENT &&
              static_cast<int>(velmark::ErrorCode::outOfMemory) == VELMARK_ERROR_OUT_OF_MEMORY);

// Fails with a message of the interface's own (a wrong argument, memory).
void fail(velmark_error code, const char* message) {
  lastCode = code;
  try {
    lastError = message;
  } catch (const std::exception&) {
    lastError.clear();  // too little memory even for the message: the code still says it
  }
}

// The messages and the code of one call, kept as the thread's last error when it fails.
class Failure {
 public:
  velmark::MessageSink sink() {
    return [this](velmark::ErrorCode code, std::string_view message) {
      code_ = code;
      try {
        messages_.append(message);
      } catch (const std::exception&) {
        // Memory has run out: the code says so, the text is what fitted.
      }
    };
  }
  void keep() {
    lastError = std::move(messages_);
    lastCode = static_cast<velmark_error>(code_);
  }

 private:
  std::string messages_;
  velmark::ErrorCode code_ = velmark::ErrorCode::none;
};

// Runs `call`, which may fail with messages sent to its sink; keeps them as the
// thread's last error. Running out of memory outside the call's own care (or room:
// a count too large to hold) is a failure like any other.
template <typename Call>
auto keepingMessages(const Call& call) -> decltype(call(velmark::MessageSink{})) {
  try {
    Failure failure;
    auto result = call(failure.sink());
    if (!result) failure.keep();
    return result;
  } catch (const std::exception&) {
    fail(VELMARK_ERROR_OUT_OF_MEMORY, "Out of memory\n");
    return {};
  }
}

}  // namespace

extern "C" {

const char* velmark_version(void) { return velmark::version().data(); }

velmark_trace* velmark_trace_open(const char* path) {
  if (path == nullptr) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace path given\n");
    return nullptr;
  }
  std::optional<velmark::TraceData> data =
      keepingMessages([path](const velmark::MessageSink& sink) { return velmark::readTraceFile(path, sink); });
  if (!data) return nullptr;
  velmark_trace* trace = new (std::nothrow) velmark_trace{std::move(*data)};
  if (trace == nullptr) fail(VELMARK_ERROR_OUT_OF_MEMORY, "Out of memory\n");
  return trace;
}

void velmark_trace_close(velmark_trace* trace) { delete trace; }

size_t velmark_trace_size(const velmark_trace* trace) {
  if (trace == nullptr) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace given\n");
    return 0;
  }
  return trace->data.size();
}

int velmark_trace_frames(const velmark_trace* trace, size_t first, size_t count, int64_t* rtp_ts, int32_t* rcv_time,
                         double* play_time) {
  if (trace == nullptr) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace given\n");
    return -1;
  }
  const std::size_t size = trace->data.size();
  if (first > size || count > size - first) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "Frames asked for beyond the trace's end\n");
    return -1;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const velmark::TraceFrame frame = trace->data.frame(first + k);
    if (rtp_ts != nullptr) rtp_ts[k] = frame.rtpTs;
    if (rcv_time != nullptr) rcv_time[k] = frame.rcvTime;
    if (play_time != nullptr) play_time[k] = frame.playTime;
  }
  return 0;
}

int velmark_map_item(const velmark_trace* trace, uint32_t fs, double start, double length, uint64_t* start_out,
                     uint64_t* n_out) {
  if (trace == nullptr || start_out == nullptr || n_out == nullptr) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace or output given\n");
    return -1;
  }
  const std::optional<velmark::MappedItem> item = keepingMessages(
      [&](const velmark::MessageSink& sink) { return velmark::mapItem(trace->data, fs, start, length, sink); });
  if (!item) return -1;
  *start_out = item->start;
  *n_out = item->n;
  return 0;
}

int velmark_map_items_status(const velmark_trace* trace, uint32_t fs, size_t count, const double* starts,
                             const double* lengths, uint64_t* starts_out, uint64_t* ns_out, int* status) {
  if (trace == nullptr || (count > 0 && (starts == nullptr || lengths == nullptr || starts_out == nullptr ||
                                         ns_out == nullptr))) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace, items or outputs given\n");
    return -1;
  }
  // Buffers of more elements than this cannot exist: such a count is a wrong call,
  // refused before a single output is written.
  constexpr std::size_t mostItems = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(uint64_t);
  if (count > mostItems) {
    lastCode = VELMARK_ERROR_INVALID_ARGUMENT;
    lastError.clear();
    try {
      lastError = "Too many items to fit in memory: " + std::to_string(count) + "\n";
    } catch (const std::exception&) {
      // no room for the text: the code still says it
    }
    return -1;
  }
  try {
    std::vector<std::optional<velmark::MappedItem>> results(count);
    // Each unmapped item has exactly one message, in item order: numbered here.
    std::vector<std::string> messages;
    velmark::ErrorCode code = velmark::ErrorCode::none;
    bool roomForMessages = true;  // a message lost would number the later ones wrongly
    const bool all = velmark::mapItems(trace->data, fs, {starts, count}, {lengths, count}, results,
                                       [&](velmark::ErrorCode messageCode, std::string_view message) {
                                         code = messageCode;
                                         try {
                                           messages.emplace_back(message);
                                         } catch (const std::exception&) {
                                           roomForMessages = false;
                                         }
                                       });
    if (code == velmark::ErrorCode::outOfMemory || !roomForMessages) {
      // Nothing mapped, nothing written.
      fail(VELMARK_ERROR_OUT_OF_MEMORY,
           code == velmark::ErrorCode::outOfMemory && roomForMessages ? messages.back().c_str() : "Out of memory\n");
      return -1;
    }
    std::string failures;
    std::size_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
      // Item k's outputs first: should its message find no memory, they are still right.
      starts_out[k] = results[k] ? results[k]->start : 0;
      ns_out[k] = results[k] ? results[k]->n : 0;
      if (status != nullptr) status[k] = results[k] ? VELMARK_OK : VELMARK_ERROR_INVALID_ITEM;
      if (!results[k] && next < messages.size()) failures += "item " + std::to_string(k) + ": " + messages[next++];
    }
    if (all) return 0;
    lastError = std::move(failures);
    lastCode = VELMARK_ERROR_INVALID_ITEM;
    return -1;
  } catch (const std::exception&) {
    fail(VELMARK_ERROR_OUT_OF_MEMORY, "Out of memory\n");
    return -1;
  }
}

int velmark_map_items(const velmark_trace* trace, uint32_t fs, size_t count, const double* starts,
                      const double* lengths, uint64_t* starts_out, uint64_t* ns_out) {
  return velmark_map_items_status(trace, fs, count, starts, lengths, starts_out, ns_out, nullptr);
}

int velmark_rewrite_segments(const velmark_trace* trace, uint32_t fs, const char* input_path,
                             const char* output_path) {
  if (trace == nullptr || input_path == nullptr || output_path == nullptr) {
    fail(VELMARK_ERROR_INVALID_ARGUMENT, "No trace, input or output path given\n");
    return -1;
  }
  const bool rewritten = keepingMessages([&](const velmark::MessageSink& sink) {
    return velmark::rewriteSegmentsFile(trace->data, fs, input_path, output_path, sink);
  });
  return rewritten ? 0 : -1;
}

const char* velmark_last_error(void) { return lastError.c_str(); }

velmark_error velmark_last_error_code(void) { return lastCode; }

const char* velmark_error_name(int code) {
  return velmark::errorCodeName(static_cast<velmark::ErrorCode>(code));
}

}  // extern "C"
