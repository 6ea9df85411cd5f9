/*
 * Compares the number, string and script writers with exact expected text, and reads finite
 * numbers back through strtod.
 */
#include "json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmark {
namespace {

// Shortest round-trip form: every digit needed, none more; null for what JSON lacks.
TEST(JsonNumbers, ShortestRoundTrip) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.000039, "1.000039"}, {0.1, "0.1"}, {36.34003350083752, "36.34003350083752"}, {20, "20"},
      {-0.5, "-0.5"}, {1e21, "1e+21"}, {5e-324, "5e-324"}, {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonNumber(c.value), c.text);
    if (std::isfinite(c.value)) {
      // -0.0 equals 0.0 here, so only the text comparison above notices a lost sign of zero.
      EXPECT_EQ(std::strtod(jsonNumber(c.value).c_str(), nullptr), c.value);
    }
  }
}

TEST(JsonStrings, QuotedAsEscaped) {
  EXPECT_EQ(jsonString("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(jsonString("del\x7f"), "\"del\\u007f\"");
  // The same input with keepDelete set: the DEL byte passes through raw.
  EXPECT_EQ(jsonString("del\x7f", true), "\"del\x7f\"");
}

TEST(JsonStrings, SafeInAScriptElement) {
  // Only "<" changes; ">" and "/" stay, since neither can open a tag alone.
  EXPECT_EQ(jsonInScript("{\"a\": \"</script><b>\"}"), "{\"a\": \"\\u003c/script>\\u003cb>\"}");
  EXPECT_EQ(jsonInScript("[1, 2]"), "[1, 2]");
}

}  // namespace
}  // namespace velmark
