#pragma once
// Stopping cleanly when the user interrupts a run (Ctrl-C) or the system asks it to end.

namespace velmark {

// From now on SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) only mark the run
// as interrupted; the run looks at interruptRequested() between pieces of work.
void catchInterrupts();

// True once an interrupt has arrived.
bool interruptRequested();

// Ends the process as the interrupt that arrived would have ended it, had it not been
// caught (so that a calling shell sees the signal). Call after cleaning up.
[[noreturn]] void endAsInterrupted();

}  // namespace velmark
