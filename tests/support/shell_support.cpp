/*
 * Runs shell commands for tests inside a given directory and reports their status and output.
 * runShell catches both streams in files there; the job-control run hands it a script, while the
 * closed-pipe run forks by itself. A shell ended by a signal gives 1000 plus the signal's number.
 */
#include "shell_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace velmark::testing {

RunResult runShell(const std::string& command, const std::filesystem::path& dir) {
  const std::string out = (dir / ".stdout").string();
  const std::string err = (dir / ".stderr").string();
  // The newline before the brace ends the command, so it may close with a comment or without a
  // semicolon.
  const std::string wrapped = "cd '" + dir.string() + "' && { " + command + "\n} </dev/null >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(wrapped.c_str());
  RunResult result{-1, readFile(out), readFile(err)};
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw)) result.status = 1000 + WTERMSIG(raw);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

RunResult runShellIntoClosedPipe(const std::string& command, const std::filesystem::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // With the only read end closed before the fork, the command's writes to stdout meet a pipe
  // without a reader from the start.
  close(fds[0]);
  const std::string err = (dir / ".stderr").string();
  const std::string wrapped = "cd '" + dir.string() + "' && { " + command + "\n} </dev/null 2>'" + err + "'";
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", wrapped.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the child from running the parent's exit
    // handlers.
    _exit(127);
  }
  close(fds[1]);
  int raw = 0;
  waitpid(child, &raw, 0);
  RunResult result{-1, "", readFile(err)};
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw)) result.status = 1000 + WTERMSIG(raw);
  std::filesystem::remove(err);
  return result;
}

RunResult runStoppedAtFirstTerminalLine(const std::string& command, const std::string& signal,
                                        const std::filesystem::path& dir) {
  // 150 is 128 + SIGTTOU. The trap keeps the shell going when its job ends by SIGINT,
  // and each command after that has a line of its own, which that SIGINT would end.
  const std::string script = "stty tostop\n" + command + " &\nwait $!\nstopped=$?\n"
                             "[ $stopped = 150 ] || { printf '\\n@status -1\\n'; exit 0; }\n"
                             "trap : INT\nkill -" + signal + " %1\nfg >/dev/null\nstatus=$?\nprintf '@status %d\\n' $status\n";
  const std::filesystem::path file = dir / ".job.sh";
  std::ofstream(file, std::ios::binary) << script;
  RunResult r = runShell("script -qec 'bash -m .job.sh' /dev/null", dir);
  std::filesystem::remove(file);
  // The last mark counts, as the command may print the same text itself; the 8 below is the mark's
  // length.
  const std::size_t mark = r.out.rfind("@status ");
  if (r.status != 0 || mark == std::string::npos) return {-1, r.out, r.err};
  return {std::atoi(r.out.c_str() + mark + 8), r.out.substr(0, mark), ""};
}

}  // namespace velmark::testing
