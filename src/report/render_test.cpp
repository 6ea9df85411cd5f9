#include "render.hpp"

#include <gtest/gtest.h>

namespace velmark::report {
namespace {

using namespace std::string_literals;

TEST(Escaping, AnyBytesGiveValidJsonAndMarkup) {
  const struct {
    // The raw literal with a NUL inside needs its s suffix: built from a plain literal, the string
    // would end there.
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
  }
}

}  // namespace
}  // namespace velmark::report
