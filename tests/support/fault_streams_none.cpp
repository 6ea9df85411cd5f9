/*
 * Reports fault streams as unavailable and returns null for both kinds of stream.
 */
#include "fault_streams.hpp"

namespace velmark::testing {

bool faultStreamsAvailable() { return false; }
std::FILE* openFaultyReader(FaultyReader&) { return nullptr; }
std::FILE* openFaultyWriter(FaultyWriter&) { return nullptr; }

}  // namespace velmark::testing
