/*
 * Passes the raw arguments and runReport to runWithArguments, whose result is the exit code.
 */
#include "platform/arguments.hpp"
#include "report_cli.hpp"

int main(int argc, char** argv) { return velmark::runWithArguments(argc, argv, velmark::report::runReport); }
