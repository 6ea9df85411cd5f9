#include "report_summary.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "api_test_support.hpp"

namespace velmark {
namespace {

using apitest::Scratch;

TEST(ReportSummary, TheJsonDocumentOfTheReport) {
  Scratch scratch;
  const std::string trace = scratch.write("t.txt", apitest::steadyTraceText(401));
  const std::string items = scratch.write("u.txt", "a b c 0 e 16000 in.raw one.raw\n");
  const std::optional<std::string> plain = reportSummaryFile(trace);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("\"frames\": 401"), std::string::npos) << *plain;
  const std::optional<std::string> withItems = reportSummaryFile(trace, 16000, items);
  ASSERT_TRUE(withItems);
  EXPECT_NE(withItems->find("one.raw"), std::string::npos) << *withItems;
  std::vector<std::string> messages;
  EXPECT_FALSE(reportSummaryFile(trace, 0, items, collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"No summary: items need a rate above 0\n"}));
  messages.clear();
  EXPECT_FALSE(reportSummaryFile(trace, 16000, scratch.path("none.txt"), collectMessages(messages)));
  EXPECT_EQ(messages, (std::vector<std::string>{"Failed to read undo_concat input file:" + scratch.path("none.txt") + "\n"}));
}

}  // namespace
}  // namespace velmark
