#pragma once
// The command line as the user typed it.

#include <string>
#include <vector>

namespace velmark {

// The program's arguments, entry 0 its name, each as UTF-8 text exactly as the user
// typed it, whatever characters it holds (the C library of some platforms would
// hand them over in a narrower code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace velmark
