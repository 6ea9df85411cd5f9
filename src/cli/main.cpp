/*
 * Passes the process arguments through the platform layer to runCommandLine.
 */
#include "../platform/arguments.hpp"
#include "cli.hpp"

int main(int argc, char** argv) { return velmark::runWithArguments(argc, argv, velmark::runCommandLine); }
