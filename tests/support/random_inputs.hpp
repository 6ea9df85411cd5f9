#pragma once
// Random trace texts and item values for tests that two ways of running agree.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace velmark::testing {

// A random trace text: mostly good frames, with concealment, wraps, timestamps that
// step back past a wrap, every kind of validation error now and then, comments,
// CRLF, extra fields and blanks, and sometimes a short line that ends the data.
inline std::string randomTrace(std::mt19937_64& random) {
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::string text;
  const int count = static_cast<int>(random() % 40);
  std::int64_t rtp = chance(30) ? 4294967296 - 20 * static_cast<std::int64_t>(random() % 10) : random() % 1000;
  double play = static_cast<double>(random() % 100);
  const int errorRate = chance(50) ? 0 : 3;
  for (int k = 0; k < count; ++k) {
    if (chance(5)) text += "# comment\n";
    std::int64_t ts = rtp % 4294967296;
    if (chance(10)) ts = -1;
    if (chance(2)) ts = rtp + 4294967296;  // above 32 bits: passes, then steps back
    if (chance(errorRate)) ts = chance(50) ? rtp - 40 : -5;
    double playTime = play;
    if (chance(errorRate)) playTime = play - 30;
    std::int64_t rcv = chance(30) ? -1 : static_cast<std::int64_t>(play) - static_cast<std::int64_t>(random() % 50);
    if (chance(errorRate)) rcv = static_cast<std::int64_t>(play) + 5;
    text += std::to_string(k) + ";" + (chance(5) ? " " : "") + std::to_string(ts) + ";" + std::to_string(rcv) + ";" +
            std::to_string(playTime) + ";" + (chance(20) ? "1" : "0");
    if (chance(10)) text += ";126;extra";
    text += chance(20) ? "\r\n" : "\n";
    if (chance(2)) text += "1;2;3\n";  // ends the data
    rtp += chance(10) ? 60 : 20;
    play += 20 + static_cast<double>(random() % 8) / 4;
  }
  return text;
}

// An item start or length in seconds: mostly within the span of a random trace
// (whose timestamps count milliseconds), sometimes an extreme.
inline double randomItemValue(std::mt19937_64& random) {
  const double picks[] = {0, -1, 0.0005, 1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")};
  if (random() % 6 == 0) return picks[random() % 7];
  return static_cast<double>(static_cast<std::int64_t>(random() % 4000) - 100) / 1000.0;
}

}  // namespace velmark::testing
