#pragma once
// A batch run both ways, stored trace and one pass, on open streams, for tests that
// the two agree on everything they show.

#include <cstdio>
#include <functional>
#include <string>

#include "batch/item_output.hpp"
#include "batch/rewrite.hpp"
#include "single_item_runs.hpp"  // loadStoredTrace
#include "test_support.hpp"
#include "trace/steps.hpp"
#include "trace/trace.hpp"

namespace velmark::testing {

enum class BatchOutcome {
  TraceFailed,  // the trace could not be opened, read or validated (its messages written)
  ItemsFailed,  // the trace is good; the rewriting failed (its message written)
  Done,         // every item was written and the output closed
};

struct BatchRun {
  BatchOutcome outcome = BatchOutcome::TraceFailed;
  std::string err;  // all that went to standard error
};

// The library's way: loadStoredTrace, then rewriteSegmentStream into the output from
// `openOutput`, then its close, each failure followed by its summary line as the
// entry point writes it.
inline BatchRun storedBatchRun(std::FILE* trace, std::FILE* items, std::uint32_t Fs,
                               const std::function<std::FILE*()>& openOutput) {
  BatchRun run;
  run.err = captureStderr([&] {
    Trace loaded;
    if (loadStoredTrace(trace, loaded)) {
      FilePtr output(openOutput());
      const bool ok = rewriteSegmentStream(items, "u.txt", output.get(), "o.txt", Fs, loaded);
      run.outcome = closeOutput(std::move(output), ok, "o.txt") ? BatchOutcome::Done : BatchOutcome::ItemsFailed;
      if (run.outcome != BatchOutcome::Done) std::fputs("Failed to process undo_concat file!\n", stderr);
    }
  });
  return run;
}

// velmark -file's way (src/cli/batch_mode.cpp) on streams: the items read first, the
// trace read, validated and walked once, then the lines written.
inline BatchRun onePassBatchRun(std::FILE* trace, std::FILE* items, std::uint32_t Fs,
                                const std::function<std::FILE*()>& openOutput) {
  BatchRun run;
  run.err = captureStderr([&] {
    MappingWalks walks(Fs);
    const Items read = readItems(items, 0, walks);
    switch (walkTraceHoldingItems(trace, "mem.txt", walks, "u.txt")) {
      case TraceWalk::TraceFailed:
        run.outcome = BatchOutcome::TraceFailed;
        return;
      case TraceWalk::ItemsOutOfMemory:
        run.outcome = BatchOutcome::ItemsFailed;
        break;
      case TraceWalk::Walked: {
        FilePtr output(openOutput());
        const bool written = writeItemLines(output.get(), "o.txt", "u.txt", read, walks, Fs);
        run.outcome = closeOutput(std::move(output), written, "o.txt") ? BatchOutcome::Done : BatchOutcome::ItemsFailed;
        break;
      }
    }
    if (run.outcome == BatchOutcome::ItemsFailed) std::fputs("Failed to process undo_concat file!\n", stderr);
  });
  return run;
}

}  // namespace velmark::testing
