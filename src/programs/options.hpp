#pragma once
// The companion programs' command lines: one walk of argv over a table of options.
// Our own rather than CLI11: the documented usage errors come in argv's order (help
// before a later mistake) with texts of their own, which CLI11 would need reworking to give.
//
// src/programs is the layer that velmark-cut, velmark-report and velmark-run share:
// this walk and the one reader of numbers in options (wholeNumber), the one writer
// of outputs whole or not at all, and of text to a stream (whole_file.hpp), the one
// walk down from an opened folder for paths that someone else wrote
// (folder_walk.hpp), text from someone else's file shown safely in pages and on
// terminals (text_escape.hpp), and the system's reason as messages give it
// (system_reason.hpp). velmark's own command line is src/cli's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::programs {

struct OptionSpec {
  std::string_view name;       // "--jobs"
  std::string_view shortName;  // "-j", or empty
  bool takesValue = false;
};

struct Argument {
  enum class Kind { Option, Operand, UsageError };
  Kind kind = Kind::Operand;
  std::string_view name;  // an option's long name, whichever way it was written
  std::string text;       // the option's value, the operand, or the usage error's message
};

// Every argument after argv[0] in order: options (--name VALUE, --name=VALUE, -jN for a
// short name that takes a value), operands ("-" and anything after "--" included). An
// unknown option, a value given to a flag or a missing value ends the list with one
// UsageError, so that what came before it is still handled first.
std::vector<Argument> readArguments(int argc, const char* const* argv, std::span<const OptionSpec> options);

// A whole number from `low` to `high` in decimal digits only, at most ten of them
// (leading zeros included): the one rule for every number an option or a conditions
// line gives.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high);

}  // namespace velmark::programs
