#pragma once
// Where an operation's messages go: a sink the caller passes, which also learns the
// kind of failure each message reports.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error_code.hpp"
#include "export.hpp"

namespace velmark {

// Receives each message of a call whole, its line end included, in the order the
// call raises them: the bytes that velmark would print for the same failure. Made
// from a callable taking the message, or one taking the failure's code and the
// message: every message of one failure carries its code (a trace that cannot be
// opened: cannotOpen, on "Failed to open jbmTraceFile: ..." and on the "Failed to
// parse jbmTraceFile: ..." after it). An empty sink (the default of every operation)
// writes the messages to standard error, flushed after each one, as the programs
// do. A sink must not throw.
class MessageSink {
 public:
  MessageSink() = default;

  template <typename Receive>
    requires(std::is_invocable_v<Receive&, std::string_view> &&
             !std::is_invocable_v<Receive&, ErrorCode, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<Receive>, MessageSink>)
  MessageSink(Receive receive) {
    if (!isEmpty(receive)) {
      receive_ = [receive = std::move(receive)](ErrorCode, std::string_view message) mutable { receive(message); };
    }
  }

  template <typename Receive>
    requires(std::is_invocable_v<Receive&, ErrorCode, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<Receive>, MessageSink>)
  MessageSink(Receive receive) {
    if (!isEmpty(receive)) receive_ = std::move(receive);
  }

  explicit operator bool() const { return static_cast<bool>(receive_); }
  void operator()(ErrorCode code, std::string_view message) const { receive_(code, message); }

 private:
  // An empty std::function or a null function pointer stands for no sink.
  template <typename Receive>
  static bool isEmpty(const Receive& receive) {
    if constexpr (std::is_pointer_v<Receive> || requires { receive == nullptr; }) {
      return receive == nullptr;
    } else {
      return false;
    }
  }

  std::function<void(ErrorCode, std::string_view)> receive_;
};

// A sink that appends each message to `messages`, which must outlive its use.
VELMARK_API MessageSink collectMessages(std::vector<std::string>& messages);

// A failure's code and messages together.
struct Error {
  ErrorCode code = ErrorCode::none;   // of the latest message collected
  std::vector<std::string> messages;  // every message, line end included, in order
};

// A sink that appends each message to `error.messages` and sets `error.code` to its
// code; `error` must outlive its use.
VELMARK_API MessageSink collectError(Error& error);

}  // namespace velmark
