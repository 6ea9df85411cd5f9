/*
 * Switches number formatting to a decimal comma for the object's lifetime, first trying installed
 * locales, then compiling one in the scratch directory. The destructor sets the numeric category
 * to "C".
 */
#include <clocale>
#include <cstdlib>
#include <fstream>

#include "test_support.hpp"

namespace velmark::testing {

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
  // A non-zero exit status is let through, as setlocale below decides whether the locale is
  // usable.
  if (std::system(command.c_str()) == -1) return;
  // Must precede setlocale, which looks for the compiled locale there.
  setenv("LOCPATH", dir.path().c_str(), 1);
  active_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr;
}

DecimalCommaLocale::~DecimalCommaLocale() {
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

}  // namespace velmark::testing
