#pragma once
// The velmark-cut command line.

namespace velmark::cut {

// Runs velmark-cut with its arguments: 0 on success, 1 when an item fails or (with
// --verify) is misaligned, 2 on a usage error.
int runCutCommandLine(int argc, const char* const* argv);

}  // namespace velmark::cut
