#pragma once
// The command line as the user typed it.

#include <string>
#include <vector>

namespace velmark {

// The program's arguments, entry 0 its name, each as UTF-8 text exactly as the user
// typed it, whatever characters it holds (the C library of some platforms would
// hand them over in a narrower code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Runs `program` on commandLineArguments, as main's arguments, and returns its status.
inline int runWithArguments(int argc, char** argv, int (*program)(int, const char* const*)) {
  const std::vector<std::string> arguments = commandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return program(static_cast<int>(pointers.size()), pointers.data());
}

}  // namespace velmark
