#include "signals.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace velmark {
namespace {

volatile std::sig_atomic_t caught = 0;  // the signal's number, 0 before any
std::atomic<bool> requested{false};     // by a caller in process

extern "C" void markInterrupted(int signal) { caught = signal; }

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = markInterrupted;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits for ever (a FIFO nobody writes) must end when
  // the signal lands, so that the run can stop. Every failed call is checked anyway.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool interruptRequested() { return caught != 0 || requested.load(); }

void setInterruptRequested(bool on) { requested.store(on); }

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
