/*
 * Asks isatty about the stream's descriptor; only the answer 1 counts.
 */
#include "terminal.hpp"

#include <unistd.h>

namespace velmark {

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace velmark
