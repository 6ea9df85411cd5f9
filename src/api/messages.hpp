#pragma once
// Where an operation's messages go: a sink the caller passes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export.hpp"

namespace velmark {

// Receives each message of a call whole, its line end included, in the order the
// call raises them: the bytes that velmark would print for the same failure. An empty
// sink (the default of every operation) writes them to standard error, flushed after
// each one, as the programs do. A sink must not throw.
using MessageSink = std::function<void(std::string_view message)>;

// A sink that appends each message to `messages`, which must outlive its use.
VELMARK_API MessageSink collectMessages(std::vector<std::string>& messages);

}  // namespace velmark
