#pragma once
// Diagnostics: where messages go, with the kind of failure each reports, and the
// number texts they show.

#include <functional>
#include <string_view>

namespace velmark {

// The kind of failure a message reports, set where the failure is found; the
// library's ErrorCode has the same values. `continued` for a message that says more
// about the failure before it (the summary lines), which is of that failure's kind.
enum class FailureKind : int {
  continued, cannotOpen, readError, invalidTrace, invalidItem, outOfMemory, cannotWrite, invalidArgument
};

// Receives each diagnostic whole, its line end included, in the order raised, with
// the kind of failure it reports.
using DiagnosticSink = std::function<void(FailureKind kind, std::string_view message)>;

// Sends this thread's diagnostics to `sink` while the scope lives, then to the sink
// before it. Without any scope they go to standard error, flushed after each one.
class DiagnosticScope {
 public:
  explicit DiagnosticScope(const DiagnosticSink& sink);
  ~DiagnosticScope();
  DiagnosticScope(const DiagnosticScope&) = delete;
  DiagnosticScope& operator=(const DiagnosticScope&) = delete;

 private:
  const DiagnosticSink* previous_;
};

// Hands one whole message (line end included) to this thread's sink.
void emitDiagnostic(FailureKind kind, std::string_view message);

// Emits a fixed message text directly followed by `suffix` (a path, say) and a line end.
void writeFixedMessage(FailureKind kind, std::string_view text, std::string_view suffix = {});

// Emits a printf-formatted message; the format ends in "\n".
[[gnu::format(printf, 2, 3)]] void writeFormattedMessage(FailureKind kind, const char* format, ...);

// A number as C's printf writes it in the "C" locale, whatever locale the host
// program has set: the same text on every platform. Needs no memory of its own.
struct NumberText {
  char text[400];
  const char* c_str() const { return text; }
};

// "%f" (or "%.Nf", N from 0 to 20): six digits after a point; "inf", "-inf", "nan"
// or "-nan" for those values.
NumberText formatFixed(double value, int decimals = 6);

// "%g": six significant digits, fixed or scientific notation, trailing zeros dropped.
NumberText formatGeneral(double value);

}  // namespace velmark
