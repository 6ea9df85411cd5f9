#include "rewrite.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "fault_streams.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

using testing::captureStderr;
using testing::readFile;
using testing::ScratchDir;

// Entry k at rtpTs 20k, played 100 ms later: an item at s samples maps to s + 1600 at 16 kHz.
Trace steadyTrace() { return testing::steadyTrace(401); }

struct Rewritten {
  bool ok;
  std::string output;
  std::string err;
};

Rewritten rewrite(const std::string& input) {
  ScratchDir dir;
  const std::string in = dir.write("undo_concat.txt", input);
  const std::string out = (dir.path() / "trim.txt").string();
  const Trace trace = steadyTrace();
  Rewritten r{false, {}, {}};
  r.err = captureStderr([&] { r.ok = rewriteSegmentFile(in, out, 16000, trace); });
  r.output = readFile(out);
  return r;
}

struct SuccessCase {
  const char* name;
  std::string input;
  std::string output;
};

// Each case alone, and after a hundred plain items, so that its lines are read both
// at the end of what was read and in the middle of it.
void expectSuccess(const std::vector<SuccessCase>& cases) {
  std::string items;
  std::string lines;
  for (int k = 0; k < 100; ++k) {
    items += "a b c 48000 e 64000 p.wav q.wav\n";
    lines += "astrip -sample -start 49600 -n 63999 p.wav q.wav\n";
  }
  for (const auto& c : cases) {
    for (const bool after : {false, true}) {
      const Rewritten r = rewrite(after ? items + c.input : c.input);
      EXPECT_TRUE(r.ok) << c.name << after;
      EXPECT_EQ(r.output, after ? lines + c.output : c.output) << c.name << after;
      EXPECT_EQ(r.err, "") << c.name << after;
    }
  }
}

TEST(RewriteSegmentFile, SplitsAtRunsOfSpacesAndTabs) {
  const std::string expected = "astrip -sample -start 49600 -n 63999 in.wav out.wav\n";
  expectSuccess({
      {"single blanks", "a b c 48000 e 64000 in.wav out.wav\n", expected},
      {"tabs and runs", "\ta\t\tb  c \t48000 e\t64000   in.wav\tout.wav \t\n", expected},
      {"ten tokens give eight", "a b c 48000 e 64000 in.wav out.wav x y\n", expected},
      {"crlf line end", "a b c 48000 e 64000 in.wav out.wav\r\n", expected},
      {"no line end", "a b c 48000 e 64000 in.wav out.wav", expected},
      {"lone carriage return stays in a token", "a b c 48000 e 64000 in\r.wav out.wav\n",
       "astrip -sample -start 49600 -n 63999 in\r.wav out.wav\n"},
      {"carriage return before a blank", "a b c 48000 e 64000 in.wav out.wav\r \n",
       "astrip -sample -start 49600 -n 63999 in.wav out.wav\r\n"},
      {"numbers read as far as they go", "a b c 48000abc e 6.4e4 x y\n", "astrip -sample -start 49600 -n 63999 x y\n"},
      {"fraction kept", "a b c 48000.5 e 64000 x y\n", "astrip -sample -start 49600 -n 64000 x y\n"},
      {"no number reads as 0", "a b c abc e 16000 x y\n", "astrip -sample -start 1600 -n 16000 x y\n"},
      {"leading zeros and signs", "a b c 0000000000048000 e +064000 x y\n", expected.substr(0, 37) + "x y\n"},
      {"counts of 15 and 16 digits", "a b c 000000000048000 e 0000000000064000 x y\n", expected.substr(0, 37) + "x y\n"},
  });
}

// Tokens at every offset from the line's start and from each other, and lines of every
// length around the blocks the splitting reads: each line gives the tokens it holds.
TEST(RewriteSegmentFile, FindsTokensAtEveryOffset) {
  std::mt19937 random(20261222);
  const auto pick = [&](int most) { return static_cast<int>(random() % static_cast<unsigned>(most + 1)); };
  const auto blanks = [&](int least) {
    std::string run;
    for (int n = least + pick(18); n > 0; --n) run += random() % 3 == 0 ? '\t' : ' ';
    return run;
  };
  const auto token = [&] {  // a carriage return may be in it, never last
    std::string text;
    for (int n = 1 + pick(40); n > 0; --n) {
      char c;
      do c = static_cast<char>(random()); while (c == ' ' || c == '\t' || c == '\n' || (n == 1 && c == '\r'));
      text += c;
    }
    return text;
  };
  std::string input;
  std::string output;
  for (int k = 0; k < 2000; ++k) {
    const std::string first = token();
    const std::string second = token();
    input += blanks(0) + token() + blanks(1) + token() + blanks(1) + token() + blanks(1) + "48000" + blanks(1) +
             token() + blanks(1) + "64000" + blanks(1) + first + blanks(1) + second;
    if (k % 3 == 0) input += blanks(1) + token();
    const std::string trailing = blanks(0);
    // Of two carriage returns before the line feed, the first is the line's own.
    const bool ownReturn = k % 5 != 0 && k % 7 == 0;
    input += trailing + (k % 5 == 0 ? "\r\n" : ownReturn ? "\r\r\n" : "\n");
    const bool returnEndsSecond = ownReturn && trailing.empty() && k % 3 != 0;
    output += "astrip -sample -start 49600 -n 63999 " + first + " " + second + (returnEndsSecond ? "\r\n" : "\n");
  }
  expectSuccess({{"random blanks and tokens", input, output}});
}

// A line end of a carriage return and a line feed, and one of two carriage returns,
// at every offset from where the line starts (and so across every 64 bytes read at
// once): only the carriage return before the line feed leaves the line.
TEST(RewriteSegmentFile, CarriageReturnsAtEveryOffset) {
  std::vector<SuccessCase> cases;
  const std::string more = "a b c 48000 e 64000 p.wav q.wav\n";  // lines after it, read with it
  const std::string moreOut = "astrip -sample -start 49600 -n 63999 p.wav q.wav\n";
  for (std::size_t n = 1; n <= 80; ++n) {
    const std::string last(n, 'y');
    cases.push_back({"CRLF", "a b c 48000 e 64000 x " + last + "\r\n" + more + more + more,
                     "astrip -sample -start 49600 -n 63999 x " + last + "\n" + moreOut + moreOut + moreOut});
    cases.push_back({"CR CRLF", "a b c 48000 e 64000 x " + last + "\r\r\n" + more + more + more,
                     "astrip -sample -start 49600 -n 63999 x " + last + "\r\n" + moreOut + moreOut + moreOut});
  }
  expectSuccess(cases);
}

TEST(RewriteSegmentFile, EndsWithSuccessAtTheFirstShortLine) {
  const std::string item = "a b c 48000 e 64000 in.wav out.wav\n";
  const std::string line = "astrip -sample -start 49600 -n 63999 in.wav out.wav\n";
  expectSuccess({
      {"empty file", "", ""},
      {"blank line in the middle", item + "\n" + item, line},
      {"delimiters only", item + " \t \n" + item, line},
      {"seven tokens", item + item + "a b c 48000 e 64000 in.wav\n" + item, line + line},
  });
}

TEST(RewriteSegmentFile, LinesLongerThanTheBlockKeepWhatIsUsed) {
  const std::string pad(200000, 'p');  // three times the reader's block
  const std::string zeros(200000, '0');
  const std::string spaces(200000, ' ');
  expectSuccess({
      {"long unused tokens", pad + " " + pad + " " + pad + " 48000 " + pad + " 64000 in.wav out.wav " + pad + "\n",
       "astrip -sample -start 49600 -n 63999 in.wav out.wav\n"},
      {"long numbers", "a b c " + zeros + "48" + zeros.substr(0, 3) + "." + zeros + "1e" + zeros + " e\t" + spaces +
                           "6.4e4" + pad + " x y\r\n",
       "astrip -sample -start 49600 -n 63999 x y\n"},
      {"long copied tokens", "a b c 48000 e 64000 " + pad + "\t" + pad + "\r\n",
       "astrip -sample -start 49600 -n 63999 " + pad + " " + pad + "\n"},
      {"seven long tokens end the run", "a b c 48000 e 64000 " + pad + spaces + "\na b c 48000 e 64000 x y\n", ""},
  });
}

TEST(RewriteSegmentStream, LineNumbersPastThirtyTwoBits) {
  const Trace trace = steadyTrace();
  std::FILE* in = testing::memoryStream("a b c 48000 e 64000 x y\na b c 6416000 e 0 x y\n");
  std::FILE* out = testing::memoryStream();
  bool ok = true;
  const std::string err =
      captureStderr([&] { ok = rewriteSegmentStream(in, "in.txt", out, "out.txt", 16000, trace, 4294967296); });
  std::fclose(in);
  std::fclose(out);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err,
            "Invalid item start position specified: 401\n"
            "Failed to map position for item in line 4294967298: s=6416000.000000 m=0.000000\n");
}

TEST(RewriteSegmentFile, MappingFailureKeepsTheEarlierLines) {
  const std::string item = "a b c 48000 e 64000 in.wav out.wav\n";
  const Rewritten r = rewrite(item + item + "a b c 6416000 e 64000 late.wav x.wav\n" + item);
  EXPECT_FALSE(r.ok);
  const std::string line = "astrip -sample -start 49600 -n 63999 in.wav out.wav\n";
  EXPECT_EQ(r.output, line + line);
  EXPECT_EQ(r.err,
            "Invalid item start position specified: 401\n"
            "Failed to map position for item in line 3: s=6416000.000000 m=64000.000000\n");
}

TEST(RewriteSegmentFile, UnwritableCountFailsTheItem) {
  // A negative length reaches back before the start.
  const Rewritten r = rewrite("a b c 48000 e 64000 x y\na b c 48000 e -16000 x y\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "astrip -sample -start 49600 -n 63999 x y\n");
  EXPECT_EQ(r.err,
            "Mapped item out of range: start=49600.000000 n=-16000.000000\n"
            "Failed to map position for item in line 2: s=48000.000000 m=-16000.000000\n");
}

struct StreamRun {
  bool ok;
  std::string err;
};

// Rewrites `source` into `sink` at 16 kHz, the streams named in.txt and out.txt.
StreamRun rewriteStreams(testing::FaultyReader& source, testing::FaultyWriter& sink, const Trace& trace) {
  std::FILE* in = testing::openFaultyReader(source);
  std::FILE* out = testing::openFaultyWriter(sink);
  StreamRun r{false, {}};
  r.err = captureStderr([&] { r.ok = rewriteSegmentStream(in, "in.txt", out, "out.txt", 16000, trace); });
  std::fclose(in);
  std::fclose(out);
  return r;
}

// Twenty items, and the lines that a run without faults writes for them.
struct Items {
  std::string input;
  std::vector<std::string> lines;
};

Items twentyItems(const Trace& trace) {
  Items items;
  for (int i = 0; i < 20; ++i) {
    items.input += "a b c " + std::to_string(4000 * i) + " e 4000 in" + std::to_string(i) + " out\n";
  }
  testing::FaultyReader source{items.input};
  testing::FaultyWriter sink;
  EXPECT_TRUE(rewriteStreams(source, sink, trace).ok);
  for (std::size_t begin = 0; begin < sink.written.size();) {
    const std::size_t end = sink.written.find('\n', begin) + 1;
    items.lines.push_back(sink.written.substr(begin, end - begin));
    begin = end;
  }
  EXPECT_EQ(items.lines.size(), 20u);
  return items;
}

TEST(RewriteSegmentStream, ReadErrorAtAnyPositionFailsAndKeepsTheLinesBeforeIt) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const Trace trace = steadyTrace();
  const Items items = twentyItems(trace);
  for (std::size_t k = 0; k <= items.input.size(); ++k) {
    testing::FaultyReader source{items.input, k};
    testing::FaultyWriter sink;
    const StreamRun r = rewriteStreams(source, sink, trace);
    ASSERT_FALSE(r.ok) << "read error at byte " << k;
    ASSERT_EQ(r.err, "Failed to read undo_concat input file:in.txt\n") << "read error at byte " << k;
    // Exactly the items whose line ended before the failure were written.
    const auto complete = static_cast<std::size_t>(std::count(items.input.begin(), items.input.begin() + k, '\n'));
    std::string expected;
    for (std::size_t i = 0; i < complete; ++i) expected += items.lines[i];
    ASSERT_EQ(sink.written, expected) << "read error at byte " << k;
  }
}

TEST(RewriteSegmentStream, WriteErrorAtAnyPositionFails) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const Trace trace = steadyTrace();
  const Items items = twentyItems(trace);
  std::string full;
  for (const auto& line : items.lines) full += line;
  for (std::size_t k = 0; k <= full.size(); ++k) {
    testing::FaultyReader source{items.input};
    testing::FaultyWriter sink{{}, k};
    const StreamRun r = rewriteStreams(source, sink, trace);
    const bool fits = k == full.size();
    ASSERT_EQ(r.ok, fits) << "write error at byte " << k;
    ASSERT_EQ(r.err, fits ? "" : "Failed to write undo_concat output file:out.txt\n") << "write error at byte " << k;
    ASSERT_EQ(sink.written, full.substr(0, sink.written.size())) << "write error at byte " << k;
  }
}

// An output of many gathered pieces: a write error in any piece fails with the lines
// before it intact, and is told alone where a later item cannot be mapped; a mapping
// failure alone keeps every line before its item.
TEST(RewriteSegmentStream, WriteErrorsInAnyPieceFailInOrder) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const Trace trace = steadyTrace();
  constexpr std::size_t kPiece = std::size_t{1} << 18;  // what the writer gathers before it writes
  constexpr std::size_t kItems = 30000;
  constexpr std::size_t kLate = 25000;  // an item whose line falls in the fifth piece
  const auto itemsWith = [](std::size_t unmappable) {
    std::string input;
    for (std::size_t i = 0; i < kItems; ++i) {
      input += "a b c " + (i == unmappable ? std::string("99999999999") : std::to_string(4000 * (i % 20))) + " e 4000 in" +
               std::to_string(i) + " out\n";
    }
    return input;
  };
  testing::FaultyReader source{itemsWith(SIZE_MAX)};
  testing::FaultyWriter sink;
  ASSERT_TRUE(rewriteStreams(source, sink, trace).ok);
  const std::string full = sink.written;
  ASSERT_GT(full.size(), 5 * kPiece);
  const std::string writeFailure = "Failed to write undo_concat output file:out.txt\n";
  // A write error at byte k: told alone, with the bytes before it as a run without
  // faults wrote them.
  const auto expectWriteFailure = [&](const std::string& input, std::size_t k) {
    testing::FaultyReader again{input};
    testing::FaultyWriter faulty{{}, k};
    const StreamRun r = rewriteStreams(again, faulty, trace);
    EXPECT_FALSE(r.ok) << k;
    EXPECT_EQ(r.err, writeFailure) << k;
    EXPECT_EQ(faulty.written, full.substr(0, faulty.written.size())) << k;
  };
  for (const std::size_t k : {std::size_t{0}, kPiece - 1, kPiece, kPiece + 1, kPiece + kPiece / 2, 2 * kPiece + 7,
                              full.size() - 1}) {
    expectWriteFailure(itemsWith(SIZE_MAX), k);
  }
  const std::size_t lineStart = full.rfind('\n', full.find("in" + std::to_string(kLate) + " ")) + 1;
  ASSERT_GT(lineStart, 4 * kPiece);
  testing::FaultyReader alone{itemsWith(kLate)};
  testing::FaultyWriter whole;
  const StreamRun mapping = rewriteStreams(alone, whole, trace);
  ASSERT_FALSE(mapping.ok);
  ASSERT_NE(mapping.err.find("Failed to map position for item in line " + std::to_string(kLate + 1) +
                             ": s=99999999999.000000 m=4000.000000\n"),
            std::string::npos);
  ASSERT_EQ(mapping.err.find(writeFailure), std::string::npos);
  ASSERT_EQ(whole.written, full.substr(0, lineStart));
  for (const std::size_t k : {std::size_t{10}, kPiece + 10, 3 * kPiece + 10}) expectWriteFailure(itemsWith(kLate), k);
}

// Lines are gathered into large writes, and a line longer than that goes out on its
// own: the output keeps every line whole and in order, and a write error anywhere,
// inside a long line too, fails with the lines before it intact.
TEST(RewriteSegmentStream, LongCopiedTokensGoOutWholeAndInOrder) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const Trace trace = steadyTrace();
  std::string input;
  std::vector<std::string> seconds;
  for (int i = 0; i < 40; ++i) {
    std::string second(1, 'o');
    second += std::to_string(i);
    if (i % 7 == 3) second.append(100000, 'x');
    seconds.push_back(second);
    input += "a b c ";
    input += std::to_string(4000 * (i % 20));
    input += " e 4000 in";
    input += std::to_string(i);
    input += ' ';
    input += second;
    input += '\n';
  }
  testing::FaultyReader source{input};
  testing::FaultyWriter sink;
  ASSERT_TRUE(rewriteStreams(source, sink, trace).ok);
  std::size_t at = 0;
  for (int i = 0; i < 40; ++i) {
    std::string tail = " in";
    tail += std::to_string(i);
    tail += ' ';
    tail += seconds[static_cast<std::size_t>(i)];
    tail += '\n';
    const std::size_t end = sink.written.find('\n', at) + 1;
    ASSERT_EQ(sink.written.compare(at, 15, "astrip -sample "), 0) << i;
    ASSERT_GE(end - at, tail.size()) << i;
    ASSERT_EQ(sink.written.compare(end - tail.size(), tail.size(), tail), 0) << i;
    at = end;
  }
  ASSERT_EQ(at, sink.written.size());
  const std::string full = sink.written;
  for (std::size_t k = 0; k < full.size(); k += 4099) {
    testing::FaultyReader again{input};
    testing::FaultyWriter faulty{{}, k};
    const StreamRun r = rewriteStreams(again, faulty, trace);
    ASSERT_FALSE(r.ok) << k;
    ASSERT_EQ(r.err, "Failed to write undo_concat output file:out.txt\n") << k;
    ASSERT_EQ(faulty.written, full.substr(0, faulty.written.size())) << k;
  }
}

}  // namespace
}  // namespace velmark
