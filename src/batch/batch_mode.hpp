#pragma once
// Batch mode ("-file"): the whole run after its arguments have been counted.

namespace velmark {

// Loads and validates the trace, then rewrites the undo_concat file into the output
// file. Returns the exit status: 0 on success, -1 on any failure (diagnostics and the
// summary line of the failed step already written).
int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath);

}  // namespace velmark
