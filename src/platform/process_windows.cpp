#include "process.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace velmark {
namespace {

UINT consoleCodePageBefore = 0;

// The console window outlives the run: give it back the code page it had.
void restoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePageBefore); }

}  // namespace

// Windows has neither SIGPIPE nor SIGXFSZ: a failed write already fails the call.
// The standard streams are switched to binary mode, so that results and messages
// hold the same bytes as on every other platform ("\n", never "\r\n"), and a console
// shows the UTF-8 of paths as such.
void prepareProcess() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  consoleCodePageBefore = GetConsoleOutputCP();  // 0 without a console
  if (consoleCodePageBefore != 0 && consoleCodePageBefore != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restoreConsoleCodePage);
  }
}

}  // namespace velmark
