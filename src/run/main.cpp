/*
 * Hands the command line to runCommandLine through runWithArguments and returns the status.
 */
#include "platform/arguments.hpp"
#include "run_cli.hpp"

int main(int argc, char** argv) { return velmark::runWithArguments(argc, argv, velmark::run::runCommandLine); }
