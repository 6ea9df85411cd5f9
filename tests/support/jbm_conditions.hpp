#pragma once
// Healthy conditions as a jitter buffer meets them: items concatenated at a rate, sent
// in 20 ms frames over a network that delays, reorders and loses them, and played out
// by an adaptive jitter buffer that conceals, drops and time-scales. Gives the JBM
// trace and the segmentation file of each, impaired but correct.

#include <cstdint>
#include <string>
#include <vector>

namespace velmark::testing {

struct JbmCondition {
  std::uint32_t rate = 16000;   // the items' sampling rate
  double jitterMs = 0;          // the network delay varies over this much above its base
  double lossPercent = 0;       // frames lost in transit
  bool burstyLoss = false;      // losses come in bursts (the same share in all)
  bool timeScaling = false;     // the buffer stretches and shrinks frames; else it inserts and drops whole frames
  std::uint32_t seed = 1;
};

struct JbmRun {
  std::string trace;  // frame;rtpTs;rcvTime;playTime;concealed per played frame
  std::string items;  // astrip -sample -start S -n N cat.raw itemK.raw per item
  std::vector<std::uint64_t> starts, lengths;  // the items, in samples
  std::uint64_t lines = 0;  // the trace's lines, its comment line first
};

// Items of 2 to 9 s (whole samples, not whole frames) back to back, 3 to 8 of them,
// and the trace of playing them out under `condition`.
JbmRun simulateCondition(const JbmCondition& condition);

}  // namespace velmark::testing
