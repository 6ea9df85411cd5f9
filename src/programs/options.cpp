/*
 * Turns argv into a list of arguments in one pass, looking each option up in the caller's table by
 * its exact names first, then as a short name with its value attached. The first usage error ends
 * the walk and becomes the last entry. Values are handed on as text; wholeNumber is what parses
 * one as a number.
 */
#include "options.hpp"

namespace velmark::programs {
namespace {

const OptionSpec* find(std::span<const OptionSpec> options, std::string_view written) {
  for (const OptionSpec& option : options) {
    if (written == option.name || (!option.shortName.empty() && written == option.shortName)) return &option;
  }
  return nullptr;
}

// The option whose short name starts `arg` and takes its value attached, as -j4.
const OptionSpec* attachedShort(std::span<const OptionSpec> options, std::string_view arg) {
  // Flags are passed over, so -hx is unknown rather than -h with a value. The length test demands
  // at least one character after the short name.
  for (const OptionSpec& option : options) {
    if (option.takesValue && !option.shortName.empty() && arg.size() > option.shortName.size() &&
        arg.starts_with(option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<Argument> readArguments(int argc, const char* const* argv, std::span<const OptionSpec> options) {
  std::vector<Argument> arguments;
  const auto usageError = [&](std::string message) {
    arguments.push_back({Argument::Kind::UsageError, {}, std::move(message)});
    return arguments;
  };
  bool optionsEnded = false;  // after "--" every argument is an operand
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      arguments.push_back({Argument::Kind::Operand, {}, std::string(arg)});
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> attached;
    const OptionSpec* option = nullptr;
    // Only the "--" form splits at "=", and at the first one; -j=3 therefore falls to
    // attachedShort and gets the value "=3". An empty value as in --into= still counts as given,
    // which is why attached is an optional.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      attached = std::string(arg.substr(equals + 1));
      option = find(options, arg.substr(0, equals));
    } else if ((option = find(options, arg)) == nullptr && (option = attachedShort(options, arg)) != nullptr) {
      attached = std::string(arg.substr(option->shortName.size()));
    }
    if (option == nullptr) return usageError("unknown option '" + std::string(argv[i]) + "'");
    const std::string name(option->name);
    if (!option->takesValue && attached) return usageError("option " + name + " takes no value");
    if (option->takesValue && !attached) {
      if (i + 1 >= argc) return usageError("option " + name + " needs a value");
      // Moving i on keeps the value from being read again as an argument.
      attached = std::string(argv[++i]);
    }
    // The name is a view into the option table's text, which must outlive the returned list.
    arguments.push_back({Argument::Kind::Option, option->name, attached.value_or(std::string())});
  }
  return arguments;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high) {
  // Ten digits hold every 32-bit value and cannot overflow 64 bits.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "42" gives 4, then 4 * 10 + 2 = 42; the range is checked only on the finished value.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace velmark::programs
