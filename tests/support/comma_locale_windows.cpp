#include <clocale>

#include "test_support.hpp"

namespace velmark::testing {

// Windows has its locales built in: German uses a decimal comma.
DecimalCommaLocale::DecimalCommaLocale(const ScratchDir&) {
  for (const char* name : {"German_Germany.1252", "de-DE", "German"}) {
    if ((active_ = std::setlocale(LC_NUMERIC, name) != nullptr)) return;
  }
}

DecimalCommaLocale::~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace velmark::testing
