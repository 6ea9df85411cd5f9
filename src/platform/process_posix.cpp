#include "process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmark {

void prepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // open() takes the lowest free number, so the closed ones are filled in order.
  // Standard input is opened for writing and the outputs for reading: the tool reads
  // no standard input, and a result or message sent to a closed output must fail as
  // it would have failed on the closed descriptor.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
      if (opened != fd && opened >= 0) close(opened);  // cannot happen: fd was the lowest free
    }
  }
}

}  // namespace velmark
