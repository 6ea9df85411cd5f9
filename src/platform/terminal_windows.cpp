/*
 * Any nonzero answer of _isatty for the stream's descriptor counts as yes.
 */
#include "terminal.hpp"

#include <io.h>

namespace velmark {

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace velmark
