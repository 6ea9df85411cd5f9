#include <string>
#include <vector>

#include "../platform/arguments.hpp"
#include "cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = velmark::commandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return velmark::runCommandLine(static_cast<int>(pointers.size()), pointers.data());
}
