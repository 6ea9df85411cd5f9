#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmark::programs {
namespace {

constexpr OptionSpec kOptions[] = {
    {"--help", "-h", false},
    {"--json", {}, false},
    {"--into", {}, true},
    {"--jobs", "-j", true},
};

// Each argument vector as the walk hands it on: O name=value, P operand, E message.
std::string walk(std::vector<const char*> args) {
  args.insert(args.begin(), "prog");
  std::string out;
  for (const Argument& a : readArguments(static_cast<int>(args.size()), args.data(), kOptions)) {
    if (!out.empty()) out += " | ";
    switch (a.kind) {
      case Argument::Kind::Option: out += "O " + std::string(a.name) + "=" + a.text; break;
      case Argument::Kind::Operand: out += "P " + a.text; break;
      case Argument::Kind::UsageError: out += "E " + a.text; break;
    }
  }
  return out;
}

TEST(Options, EachArgumentInOrderUpToTheFirstUsageError) {
  const struct {
    std::vector<const char*> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"a", "--json", "b"}, "P a | O --json= | P b"},
      {{"--into", "d", "--into=e", "--into="}, "O --into=d | O --into=e | O --into="},
      // The next argument is the value, whatever it looks like.
      {{"--into", "--json"}, "O --into=--json"},
      {{"--into", "--"}, "O --into=--"},
      {{"-j", "4", "-j8", "--jobs=2", "-j=3"}, "O --jobs=4 | O --jobs=8 | O --jobs=2 | O --jobs==3"},
      {{"-h"}, "O --help="},
      // "-" is an operand; after "--" everything is.
      {{"-", "--", "--json", "-h", "--"}, "P - | P --json | P -h | P --"},
      {{"x", "--bogus", "--json"}, "P x | E unknown option '--bogus'"},
      {{"--bogus=1"}, "E unknown option '--bogus=1'"},
      {{"-hx"}, "E unknown option '-hx'"},
      {{"--=x"}, "E unknown option '--=x'"},
      {{"-x"}, "E unknown option '-x'"},
      {{"--js"}, "E unknown option '--js'"},
      {{"--json=yes", "a"}, "E option --json takes no value"},
      {{"--help=1"}, "E option --help takes no value"},
      {{"a", "--into"}, "P a | E option --into needs a value"},
      {{"-j"}, "E option --jobs needs a value"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(walk(c.args), c.expected) << line;
  }
}

TEST(Options, WholeNumbersInDigitsOnlyAndInRange) {
  // One rule for every option's number: decimal digits only, at most ten of them
  // whatever the range (a -j of 4096 takes as many leading zeros as an --fs).
  const struct {
    const char* text;
    std::uint64_t low, high;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"1", 1, 4096, 1},
      {"4096", 1, 4096, 4096},
      {"0007", 1, 4096, 7},
      {"0000004096", 1, 4096, 4096},
      {"00000004096", 1, 4096, std::nullopt},
      {"0000100000", 1, 100000, 100000},
      {"4097", 1, 4096, std::nullopt},
      {"0", 1, 4096, std::nullopt},
      {"0", 0, 5, 0},
      {"", 1, 4096, std::nullopt},
      {"+1", 1, 4096, std::nullopt},
      {"-1", 1, 4096, std::nullopt},
      {" 1", 1, 4096, std::nullopt},
      {"1.0", 1, 4096, std::nullopt},
      {"0x10", 1, 4096, std::nullopt},
      {"4294967295", 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"4294967296", 1, 0xFFFFFFFFu, std::nullopt},
      {"9999999999", 1, 0xFFFFFFFFu, std::nullopt},
      {"00000000001", 1, 0xFFFFFFFFu, std::nullopt},
      {"18446744073709551615", 0, UINT64_MAX, std::nullopt},  // more digits than are safe
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeNumber(c.text, c.low, c.high), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace velmark::programs
