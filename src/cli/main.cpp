#include "cli.hpp"

int main(int argc, char** argv) { return velmark::runCommandLine(argc, argv); }
