#include "test_support.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velmark::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmark-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  const std::string file = (path_ / name).string();
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

DecimalCommaLocale::DecimalCommaLocale(const ScratchDir& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if ((active_ = std::setlocale(LC_NUMERIC, name) != nullptr)) return;
  }
  // Only the numeric category is defined; localedef warns of the others.
  const std::filesystem::path source = dir.path() / "comma.def";
  std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                           "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
  const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                              (dir.path() / "comma.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return;
  setenv("LOCPATH", dir.path().c_str(), 1);
  active_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
}

DecimalCommaLocale::~DecimalCommaLocale() {
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string captureStderr(const std::function<void()>& body) {
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(fileno(stderr));
  dup2(fileno(sink), fileno(stderr));
  body();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::rewind(sink);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, sink)) > 0;) text.append(buffer, got);
  std::fclose(sink);
  return text;
}

RunResult runShell(const std::string& command, const std::filesystem::path& dir) {
  const std::string out = (dir / ".stdout").string();
  const std::string err = (dir / ".stderr").string();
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
  close(fds[0]);
  const std::string err = (dir / ".stderr").string();
  const std::string wrapped = "cd '" + dir.string() + "' && { " + command + "\n} </dev/null 2>'" + err + "'";
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", wrapped.c_str(), static_cast<char*>(nullptr));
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

Trace makeTrace(const std::vector<std::pair<std::int64_t, double>>& points) {
  Trace trace;
  std::int64_t line = 0;
  for (const auto& [rtpTs, playTime] : points) {
    TraceEntry entry;
    entry.lineNumber = ++line;
    entry.rtpTs = rtpTs;
    entry.rcvTime = -1;
    entry.playTime = playTime;
    trace.entries.push_back(entry);
  }
  return trace;
}

Trace steadyTrace(int count, std::int64_t rtpOffset, double playOffset) {
  std::vector<std::pair<std::int64_t, double>> points;
  for (int k = 0; k < count; ++k) points.emplace_back(20 * k + rtpOffset, 20.0 * k + playOffset);
  Trace trace = makeTrace(points);
  EXPECT_TRUE(validateTrace(trace));
  return trace;
}

std::string steadyTraceText(int count, std::int64_t rtpOffset, double playOffset, int step) {
  std::ostringstream text;
  for (int k = 0; k < count; ++k) {
    text << k << ';' << step * k + rtpOffset << ';' << step * k << ';' << step * k + playOffset << ";0\n";
  }
  return text.str();
}

}  // namespace velmark::testing
