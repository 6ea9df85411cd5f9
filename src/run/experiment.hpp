#pragma once
// A whole experiment: every condition of a conditions file run into a folder, then
// the experiment's page and summary; or one shard of it; or the page step alone.
//
// In src/run: the command line (run_cli.cpp) fills RunOptions for runExperiment
// (below), which reads the conditions file (conditions.hpp), runs each condition's
// pipeline on worker threads (condition_run.hpp: velmark -file's batch run, the
// report's check and the cut's cutItems, all in process, never another program) and
// makes the page and summary from the conditions' entries alone (page.hpp).

#include <cstdint>
#include <optional>
#include <string>

#include "condition_run.hpp"

namespace velmark::run {

struct RunOptions {
  std::string conditions;        // the conditions file
  std::string into = ".";        // the experiment's folder
  unsigned jobs = 0;             // 0: one per core
  unsigned shard = 0;            // with shards: this one, from 1
  unsigned shards = 0;           // 0: not sharded
  bool force = false;            // redo conditions whose results are up to date
  bool page = false;             // build the page and summary from the results there, run nothing
  bool progress = false;         // draw a progress line on standard error
  StepOptions steps;
};

struct RunResult {
  int status = 1;            // 0: every condition ok; 1: not, or a failure
  std::string output;        // the text of standard output; a run's ends with the conditions run and up to date
  std::string summary;       // summary.json's text (of the shard's conditions, with shards); empty on a failure before any condition
  std::string messages;      // standard error's lines: the conditions file's faults, each condition's messages
  bool interrupted = false;  // stopped by an interrupt: nothing more may be written
};

// Runs the experiment; a condition's relative paths are taken from the conditions
// file's folder, and shown as the file writes them. Refuses, before anything is written, to replace what it did not write (a
// result folder carries its mark). Prints nothing but the progress line.
RunResult runExperiment(const RunOptions& options);

}  // namespace velmark::run
