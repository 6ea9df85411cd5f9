/*
 * Copies argv's entries in order into owned strings, bytes unchanged.
 */
#include "arguments.hpp"

namespace velmark {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace velmark
