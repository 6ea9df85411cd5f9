#include "signals.hpp"

#include <atomic>
#include <cstdlib>
#include <windows.h>

namespace velmark {
namespace {

volatile LONG caught = 0;
std::atomic<bool> requested{false};  // by a caller in process
HANDLE mainThread = nullptr;  // the thread that runs the work, to cancel its wait

// Runs on a thread of its own: it marks the run, and cancels a read that the main
// thread is blocked in (a pipe, a console), which then fails and lets it stop at its
// next check.
BOOL WINAPI markInterrupted(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&caught, 1);
  if (mainThread != nullptr) CancelSynchronousIo(mainThread);
  return TRUE;
}

}  // namespace

// Windows tells no program whether Ctrl-C was ignored by its parent: it is caught.
void catchInterrupts() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(markInterrupted, TRUE);
}

bool interruptRequested() { return InterlockedCompareExchange(&caught, 0, 0) != 0 || requested.load(); }

void setInterruptRequested(bool on) { requested.store(on); }

// A console program ended by Ctrl-C exits with STATUS_CONTROL_C_EXIT.
void endAsInterrupted() { ExitProcess(0xC000013AU); }

}  // namespace velmark
