/*
 * Works out which kind of failure a message reports and hands both to the caller's sink. The code
 * comes from the message's opening words; text that is not recognised takes the code of the
 * message before it. SinkScope keeps that running code and does the forwarding while it is
 * installed, and the collecting sinks store what arrives.
 */
#include "messages.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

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
  // The text is copied into a string of its own, since the view may point into a buffer that is
  // gone after the call, such as the one in sendFixedMessage.
  return [&messages](std::string_view message) { messages.emplace_back(message); };
}

MessageSink collectError(Error& error) {
  return [&error](ErrorCode code, std::string_view message) {
    error.messages.emplace_back(message);
    error.code = code;
  };
}

ErrorCode codeOfMessage(std::string_view message) {
  // The fixed texts that start the messages of a failure's cause, the longer first
  // where one starts another. (The undo_concat input's "Failed to read" is the text
  // for a file that cannot be opened; the output's, for one that cannot be created.)
  static constexpr std::array<std::pair<std::string_view, ErrorCode>, 11> kinds{{
      {"Failed to read undo_concat input file:", ErrorCode::cannotOpen},
      {"Failed to read undo_concat output file:", ErrorCode::cannotWrite},
      {"undo_concat output file is an input file:", ErrorCode::invalidArgument},
      {"Failed to open ", ErrorCode::cannotOpen},
      {"Failed to read ", ErrorCode::readError},
      {"Failed to write ", ErrorCode::cannotWrite},
      {"Out of memory", ErrorCode::outOfMemory},
      {"jbmTraceFile not valid", ErrorCode::invalidTrace},
      {"Error in JBM trace file", ErrorCode::invalidTrace},
      {"Invalid item start position specified: ", ErrorCode::invalidItem},
      {"Mapped item out of range: ", ErrorCode::invalidItem},
  }};
  // The first match wins: "Failed to read undo_concat output file:" gives cannotWrite here, and
  // would give readError if the shorter "Failed to read " were tried before it.
  for (const auto& [text, code] : kinds) {
    if (message.starts_with(text)) return code;
  }
  return ErrorCode::none;
}

// Builds the line in a stack buffer, so that joining the parts needs no heap memory when the
// failure being told is a lack of it.
void sendFixedMessage(std::string_view text, std::string_view suffix) noexcept {
  std::array<char, 4096> buffer;
  try {
    // Strictly less, to leave a byte for the line end: 4095 characters still fit, 4096 take the
    // other branch.
    if (text.size() + suffix.size() < buffer.size()) {
      char* end = std::copy(text.begin(), text.end(), buffer.data());
      end = std::copy(suffix.begin(), suffix.end(), end);
      *end++ = '\n';
      emitDiagnostic(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
    } else {
      writeFixedMessage(text, suffix);
    }
  } catch (const std::exception&) {
    // A sink that cannot keep the message; the failure still stands.
  }
}

SinkScope::SinkScope(const MessageSink& sink, ErrorCode fallback, Input input)
    : sink_(sink), fallback_(fallback), input_(input) {
  // With an empty sink nothing is installed, and messages keep going wherever they went before
  // this scope.
  if (!sink_) return;
  // The callable holds `this`, so the scope object must stay at its address for as long as it is
  // installed.
  forward_ = [this](std::string_view message) { sink_(codeOf(message), message); };
  scope_.emplace(forward_);
}

ErrorCode SinkScope::codeOf(std::string_view message) const {
  ErrorCode code = codeOfMessage(message);
  // With input from a stream that is already open, a failure to open is reported as a read error.
  if (code == ErrorCode::cannotOpen && input_ == Input::openStream) code = ErrorCode::readError;
  if (code != ErrorCode::none) {
    // Remembered for the messages that follow: "Failed to open ..." sets cannotOpen, and a "Failed
    // to parse ..." after it matches no text and so keeps cannotOpen. The fallback applies only
    // while no code has been set.
    current_ = code;
  } else if (current_ == ErrorCode::none) {
    current_ = fallback_;
  }
  return current_;
}

}  // namespace velmark
