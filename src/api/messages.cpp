/*
 * Connects the diagnostics raised inside the library to the sink a caller passes. A SinkScope
 * installs a forwarder that turns each failure kind into an ErrorCode by a plain cast, which is
 * why the two enumerations must agree in value. The collecting sinks append what they receive to
 * storage owned by the caller.
 */
#include "messages.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "trace_access.hpp"

namespace velmark {

const char* errorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::none: return "none";
    case ErrorCode::cannotOpen: return "cannot open";
    case ErrorCode::readError: return "read error";
    case ErrorCode::invalidTrace: return "invalid trace";
    case ErrorCode::invalidItem: return "invalid item";
    case ErrorCode::outOfMemory: return "out of memory";
    case ErrorCode::cannotWrite: return "cannot write";
    case ErrorCode::invalidArgument: return "invalid argument";
  }
  return "unknown";
}

MessageSink collectMessages(std::vector<std::string>& messages) {
  return [&messages](std::string_view message) { messages.emplace_back(message); };
}

MessageSink collectError(Error& error) {
  return [&error](ErrorCode code, std::string_view message) {
    error.messages.emplace_back(message);
    // Set after the append, so if the append throws, the code still belongs to the last message
    // held.
    error.code = code;
  };
}

void sendFixedMessage(FailureKind kind, std::string_view text, std::string_view suffix) noexcept {
  std::array<char, 4096> buffer;
  try {
    // The strict comparison leaves one byte for the line end: 4095 characters of text and suffix
    // still fit the 4096 buffer, 4096 do not.
    if (text.size() + suffix.size() < buffer.size()) {
      char* end = std::copy(text.begin(), text.end(), buffer.data());
      end = std::copy(suffix.begin(), suffix.end(), end);
      *end++ = '\n';
      emitDiagnostic(kind, std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
    } else {
      writeFixedMessage(kind, text, suffix);
    }
  } catch (const std::exception&) {
    // A sink that cannot keep the message; the failure still stands.
  }
}

// The kinds of failure are the codes, value for value.
static_assert(static_cast<int>(FailureKind::cannotOpen) == static_cast<int>(ErrorCode::cannotOpen) &&
              static_cast<int>(FailureKind::readError) == static_cast<int>(ErrorCode::readError) &&
              static_cast<int>(FailureKind::invalidTrace) == static_cast<int>(ErrorCode::invalidTrace) &&
              static_cast<int>(FailureKind::invalidItem) == static_cast<int>(ErrorCode::invalidItem) &&
              static_cast<int>(FailureKind::outOfMemory) == static_cast<int>(ErrorCode::outOfMemory) &&
              static_cast<int>(FailureKind::cannotWrite) == static_cast<int>(ErrorCode::cannotWrite) &&
              static_cast<int>(FailureKind::invalidArgument) == static_cast<int>(ErrorCode::invalidArgument));

SinkScope::SinkScope(const MessageSink& sink) : sink_(sink) {
  // With an empty sink nothing is installed, and diagnostics go wherever they went before.
  if (!sink_) return;
  // The forwarder captures this, so the scope must stay at its address while installed.
  forward_ = [this](FailureKind kind, std::string_view message) {
    // A continued message keeps the code of the one before it: cannotOpen followed by continued
    // reaches the sink as cannotOpen twice.
    if (kind != FailureKind::continued) current_ = static_cast<ErrorCode>(kind);
    sink_(current_, message);
  };
  scope_.emplace(forward_);
}

}  // namespace velmark
