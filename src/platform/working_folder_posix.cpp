#include "working_folder.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <thread>

namespace velmark {
namespace {

// The process's own working directory changed and put back, one caller at a time.
bool runInProcessFolder(const std::string& folder, const std::function<void()>& work) {
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
  const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0 || chdir(folder.c_str()) != 0) {
    if (previous >= 0) close(previous);
    return false;
  }
  struct Back {
    int folder;
    ~Back() {
      if (fchdir(folder) != 0) {
        // Nothing better to do: the folder it came from is gone.
      }
      close(folder);
    }
  } back{previous};
  work();
  return true;
}

}  // namespace

bool runInFolder(const std::string& folder, const std::function<void()>& work) {
  if (folder.empty()) {
    work();
    return true;
  }
#if defined(__linux__)
  // A thread that unshares its file-system context has a working directory of its
  // own, which the threads it starts share.
  bool entered = false;
  bool unshared = false;
  std::exception_ptr failure;
  std::thread([&] {
    unshared = unshare(CLONE_FS) == 0;
    if (!unshared) return;
    entered = chdir(folder.c_str()) == 0;
    if (!entered) return;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  if (unshared) return entered;
#endif
  return runInProcessFolder(folder, work);
}

}  // namespace velmark
