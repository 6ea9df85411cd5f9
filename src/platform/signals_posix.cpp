#include "signals.hpp"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace velmark {
namespace {

volatile std::sig_atomic_t caught = 0;  // the signal's number, 0 before any

extern "C" void markInterrupted(int signal) { caught = signal; }

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = markInterrupted;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a read or write that the signal lands in is not a failure of its own.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return caught != 0; }

void endAsInterrupted() {
  const int signal = caught != 0 ? static_cast<int>(caught) : SIGTERM;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal was blocked by whoever started us
}

}  // namespace velmark
