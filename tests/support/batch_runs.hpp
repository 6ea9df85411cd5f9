#pragma once
// A batch run both ways, stored trace and one pass, on open streams, for tests that
// the two agree on everything they show.

#include <cstdio>
#include <functional>
#include <string>

#include "batch/item_output.hpp"
#include "batch/one_pass_rewrite.hpp"
#include "batch/rewrite.hpp"
#include "single_item_runs.hpp"  // loadStoredTrace
#include "test_support.hpp"
#include "trace/one_pass.hpp"
#include "trace/trace.hpp"

namespace velmark::testing {

struct BatchRun {
  OnePassRewrite outcome = OnePassRewrite::TraceFailed;
  std::string err;  // all that went to standard error
};

// What batch mode did before it ran in one pass: loadStoredTrace, then
// rewriteSegmentStream into the output from `openOutput`, then its close, each
// failure followed by its summary line as the entry point writes it.
inline BatchRun storedBatchRun(std::FILE* trace, std::FILE* items, std::uint32_t Fs,
                               const std::function<std::FILE*()>& openOutput) {
  BatchRun run;
  run.err = captureStderr([&] {
    Trace loaded;
    if (loadStoredTrace(trace, loaded)) {
      FilePtr output(openOutput());
      const bool ok = rewriteSegmentStream(items, "u.txt", output.get(), "o.txt", Fs, loaded);
      run.outcome = closeOutput(std::move(output), ok, "o.txt") ? OnePassRewrite::Done : OnePassRewrite::ItemsFailed;
      if (run.outcome != OnePassRewrite::Done) std::fputs("Failed to process undo_concat file!\n", stderr);
    }
  });
  return run;
}

inline BatchRun onePassBatchRun(std::FILE* trace, std::FILE* items, std::uint32_t Fs,
                                const std::function<std::FILE*()>& openOutput) {
  BatchRun run;
  run.err = captureStderr([&] {
    run.outcome = rewriteInOnePass(
        items, "u.txt", Fs, [&](MappingWalks& walks) { return walkTraceStreamInOnePass(trace, "mem.txt", walks); },
        [&](std::FILE*) { return FilePtr(openOutput()); }, "o.txt");
    if (run.outcome == OnePassRewrite::ItemsFailed) std::fputs("Failed to process undo_concat file!\n", stderr);
  });
  return run;
}

}  // namespace velmark::testing
