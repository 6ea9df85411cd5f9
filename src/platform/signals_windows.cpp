#include "signals.hpp"

#include <cstdlib>
#include <windows.h>

namespace velmark {
namespace {

volatile LONG caught = 0;

// Runs on a thread of its own: it marks the run and lets it stop at its next check.
BOOL WINAPI markInterrupted(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&caught, 1);
  return TRUE;
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(markInterrupted, TRUE); }

bool interruptRequested() { return InterlockedCompareExchange(&caught, 0, 0) != 0; }

// A console program ended by Ctrl-C exits with STATUS_CONTROL_C_EXIT.
void endAsInterrupted() { ExitProcess(0xC000013AU); }

}  // namespace velmark
