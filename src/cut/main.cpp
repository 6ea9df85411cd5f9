/*
 * Hands the process's arguments and runCutCommandLine to runWithArguments, whose result is the
 * exit status.
 */
#include "cut_cli.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) { return velmark::runWithArguments(argc, argv, velmark::cut::runCutCommandLine); }
