/*
 * Runs a callback with the stderr descriptor pointed at a temporary file, then restores it and
 * returns the text. Redirecting the descriptor also catches writes that bypass stdio.
 */
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "test_support.hpp"

namespace velmark::testing {

std::string captureStderr(const std::function<void()>& body) {
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(fileno(stderr));
  dup2(fileno(sink), fileno(stderr));
  body();
  // Flushed before the descriptor is restored, or buffered text would reach the real stderr.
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

}  // namespace velmark::testing
