#pragma once
// Stopping cleanly when the user interrupts a run (Ctrl-C), closes its terminal or
// the system asks it to end.

namespace velmark {

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console
// on Windows) only mark the run as interrupted; the run looks at interruptRequested()
// between pieces of work. A call blocked waiting for input (a FIFO without a writer,
// a terminal, an idle pipe) is not restarted: it fails, and the run then sees the
// mark. A signal that the process was started with ignored (a script's background
// job, nohup) stays ignored.
void catchInterrupts();

// True once an interrupt has arrived.
bool interruptRequested();

// Marks the run as interrupted (true), from any thread, as an interrupt would; or
// takes that mark back (false) before another run. How a caller in process (the
// Python module, whose interpreter keeps Ctrl-C for itself) passes its own on.
void setInterruptRequested(bool on);

// Ends the process as the interrupt that arrived would have ended it, had it not been
// caught (so that a calling shell sees the signal). Call after cleaning up.
[[noreturn]] void endAsInterrupted();

}  // namespace velmark
