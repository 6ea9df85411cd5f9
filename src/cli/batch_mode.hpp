#pragma once
// Batch mode ("-file"): the whole run after its arguments have been counted, handed
// to the one batch driver (src/batch/rewrite.hpp: read the items, walk the trace,
// write the lines), and its end turned into the exit status.

namespace velmark {

// Rewrites the undo_concat file into the output file through the trace, read,
// validated and walked once for all items (memory grows with the items, not with the
// trace); what it writes is what loading, validating and rewriting one after the other
// write. Returns the exit status: 0 on success, -1 on any failure (diagnostics and the
// summary line of the failed step already written).
int runBatchMode(const char* fsText, const char* tracePath, const char* undoConcatPath,
                 const char* undoConcatTrimPath);

}  // namespace velmark
