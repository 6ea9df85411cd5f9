#include "text_escape.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace velmark::programs {
namespace {

using namespace std::string_literals;

// The text escapes walk the bytes as UTF-8 as the JSON writer does: the same
// characters replaced, whatever else each escapes.

TEST(Escaping, AnyBytesGiveValidJsonAndMarkup) {
  const struct {
    std::string raw, json, markup;
  } cases[] = {
      {"plain.txt", "plain.txt", "plain.txt"},
      {"a\"b\\c", "a\\\"b\\\\c", "a&quot;b\\c"},
      {"<&>'", "<&>'", "&lt;&amp;&gt;&#39;"},
      {"tab\tnl\ncr\r", "tab\\u0009nl\\u000acr\\u000d", "tab\tnl\ncr\r"},
      {"nul\0del\x7f"s, "nul\\u0000del\\u007f", "nul\xEF\xBF\xBD" "del\xEF\xBF\xBD"},
      {"Messung_\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "Messung_\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "Messung_\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      // Latin-1, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
      {"\xE4x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonEscape(c.raw), c.json) << c.raw;
    EXPECT_EQ(markupEscape(c.raw), c.markup) << c.raw;
    // velmark-cut's form differs in DEL alone.
    if (c.raw.find('\x7f') == std::string::npos) {
      EXPECT_EQ(jsonEscape(c.raw, true), c.json) << c.raw;
    }
  }
  EXPECT_EQ(jsonEscape("nul\0del\x7f"s, true), "nul\\u0000del\x7f");
}

// XML allows neither U+FFFE nor U+FFFF; JSON and a terminal take them.
TEST(Escaping, CharactersThatXmlForbids) {
  const std::string nonCharacters = "a\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBDz";
  EXPECT_EQ(markupEscape(nonCharacters), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(jsonEscape(nonCharacters), nonCharacters);
  EXPECT_EQ(terminalEscape(nonCharacters), nonCharacters);
  // The characters next to them stay.
  EXPECT_EQ(markupEscape("\xEF\xBF\xBC\xEF\xBF\xBD\xF0\x90\x80\x80"), "\xEF\xBF\xBC\xEF\xBF\xBD\xF0\x90\x80\x80");
}

TEST(Escaping, ControlCharactersForATerminal) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"plain \xC3\xA4", "plain \xC3\xA4"},
      {"\x1b[31mred\x07", "\\033[31mred\\007"},
      {"line\nfeed\rtab\t", "line\\012feed\\015tab\\011"},
      {"nul\0del\x7f"s, "nul\\000del\\177"},
      {"csi\xC2\x9B nbsp\xC2\xA0", "csi\\302\\233 nbsp\xC2\xA0"},  // C1 controls, not what follows
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalEscape(c.raw), c.shown) << c.raw;
}

}  // namespace
}  // namespace velmark::programs
