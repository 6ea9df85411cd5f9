#pragma once
// Carrying an item from the sent timeline onto the play-out timeline of a trace.

#include "trace.hpp"

namespace velmark {

// How the message of a start that cannot be mapped begins; the start follows, in
// seconds, as %g writes it.
inline constexpr const char* kInvalidStartMessage = "Invalid item start position specified: ";

// Maps an item (start and length in seconds on the sent timeline) through the
// trace, read as the piecewise-linear function from rtpTs to playTime through its
// usable entries and a starting point at (-1 ms, -1.0 ms). On success writes the
// mapped start and length in seconds and returns true. On failure (no usable entry
// at or after the start, or a mapped start below zero) writes "Invalid item start
// position specified: " and the start, leaves both outputs alone and returns false.
// Searches the index of a trace that indexTrace built, otherwise walks; gives exactly
// what mapItemPositionByWalk gives.
bool mapItemPosition(const Trace& trace, double& startSeconds, double& lengthSeconds,
                     double itemStart, double itemLength);

// The same mapping by a walk over every entry from the first; the reference for
// the indexed search, and what any trace without an index gets.
bool mapItemPositionByWalk(const Trace& trace, double& startSeconds, double& lengthSeconds,
                           double itemStart, double itemLength);

class MappingWalks;

// Gives `walks` the validated trace's entries in order, from the first, until every
// item is settled: each then has what mapItemPosition gives it, in one walk however
// many items there are and whatever the timestamps do.
void walkTrace(const Trace& trace, MappingWalks& walks);

}  // namespace velmark
