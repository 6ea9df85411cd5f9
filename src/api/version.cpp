/*
 * Returns the version macro as expanded when this source was compiled.
 */
#include "version.hpp"

namespace velmark {

std::string_view version() { return VELMARK_VERSION_STRING; }

}  // namespace velmark
