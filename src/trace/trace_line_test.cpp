#include "trace_line.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velmark {
namespace {

using testing::sameEntry;

// A block that starts with `line` and goes on long enough for the plain parser.
std::string blockOf(const std::string& line, char filler = '7') { return line + std::string(96, filler); }

// The line `block` starts with, without its line end, as the line reader hands it out.
std::string firstLine(const std::string& block) {
  std::string line = block.substr(0, block.find('\n'));
  if (!line.empty() && line.back() == '\r' && block.find('\n') != std::string::npos) line.pop_back();
  return line;
}

// The plain parser on the first line of `block`, copied behind the 16 bytes that the
// parser may read before it: nothing past the block is readable.
PlainLine parsePlain(const std::string& block, TraceEntry& entry) {
  const std::string withBefore = std::string(16, ';') + block;
  return readPlainTraceLine(withBefore.data() + 16, withBefore.data() + withBefore.size(), entry);
}

// What the plain parser takes from the start of `block` must be one whole line: a
// comment, or one that the general parser reads to the same entry but for fields 1
// and 5, which readKeptOnlyFields reads as the general parser does.
void expectAgreement(const std::string& block) {
  TraceEntry plain;
  plain.lineNumber = 99;
  plain.playTime = -3.0;
  plain.col1Value = 5;
  const TraceEntry before = plain;
  const PlainLine taken = parsePlain(block, plain);
  if (taken.kind != PlainLine::Kind::Entry) {
    EXPECT_TRUE(sameEntry(plain, before)) << block;
    if (taken.kind == PlainLine::Kind::Comment) {
      EXPECT_EQ(block.front(), '#') << block;
      EXPECT_EQ(taken.length, block.find('\n') + 1) << block;
    }
    return;
  }
  ASSERT_LE(taken.length, block.size());
  EXPECT_EQ(block.find('\n'), taken.length - 1) << block;
  const std::string line = firstLine(block);
  EXPECT_EQ(taken.content, line.size()) << block;
  TraceEntry general;
  general.lineNumber = 99;  // neither parser sets it
  ASSERT_TRUE(parseTraceLine(line, general)) << block;
  ASSERT_NE(block.front(), '#') << block;
  TraceEntry kept = plain;
  readKeptOnlyFields(line, kept);
  EXPECT_TRUE(sameEntry(kept, general)) << block;
  // Fields 1 and 5 stay as they were.
  general.col1Value = before.col1Value;
  general.col5Flag = before.col5Flag;
  EXPECT_TRUE(sameEntry(plain, general)) << block;
}

TEST(ParsePlainTraceLine, TakesPlainLinesAndLeavesTheRest) {
  const std::string twelveMore = ";126;7.25;ok;-3;0;1;22;333;4444;x;y;z";
  const struct {
    std::string line;
    PlainLine::Kind kind;
  } cases[] = {
      {"0;4244967296;32;120.000;0\n", PlainLine::Kind::Entry},
      {"1;2;3;4.5;1\r\n", PlainLine::Kind::Entry},
      {"123456789;-1;-1;0.25;-7\n", PlainLine::Kind::Entry},
      {"1;9999999999999999;2147483;12345678.9012345;0\n", PlainLine::Kind::Entry},  // 16 digits, 15 in field 4
      {"1;2;3;000000000000004;0\n", PlainLine::Kind::Entry},
      {"1;2;3;4;0\n", PlainLine::Kind::Entry},
      {"1234567890;2;3;4;0\n", PlainLine::Kind::Entry},  // fields 1 and 5 are not read
      {"-1;2;3;4;12345678901\n", PlainLine::Kind::Entry},
      {"x;2;3;4;-0\n", PlainLine::Kind::Entry},
      {"1;99999999999999999;3;4;0\n", PlainLine::Kind::Other},   // 17 digits
      {"1;2;1234567890;4;0\n", PlainLine::Kind::Other},          // field 3 could pass 2^31
      {"1;2;3;1234567890.123456;0\n", PlainLine::Kind::Other},   // 16 digits in field 4
      {"1;2;3;4.;0\n", PlainLine::Kind::Entry},
      {"1;2;3;.5;0\n", PlainLine::Kind::Other},
      {"1;2;3;-4;0\n", PlainLine::Kind::Entry},
      {"1;2;3;4e2;0\n", PlainLine::Kind::Other},                // an exponent
      {"1;2;3;4.5E2;0\n", PlainLine::Kind::Other},
      {"+1;2;3;4;0\n", PlainLine::Kind::Entry},
      {" 1;2;3;4;0\n", PlainLine::Kind::Entry},
      {"1; 2; 3; 4.5; 0\n", PlainLine::Kind::Entry},             // a blank after every ';'
      {"1;\t2;+3;-4.5;\t 1\n", PlainLine::Kind::Entry},
      {"1;\v2;3;4;0\n", PlainLine::Kind::Other},                // rarer white space
      {"1;+-2;3;4;0\n", PlainLine::Kind::Other},
      {"1;2;3;4;0;126\n", PlainLine::Kind::Entry},                // a sixth field
      {"1;2;3;4;0;126;x;7.5;abc\r\n", PlainLine::Kind::Entry},   // four more, numeric and text
      {"1;4294967000;96;120.000;0" + twelveMore + twelveMore + "\r\n", PlainLine::Kind::Entry},
      {"1;2;96.250;4;0\n", PlainLine::Kind::Entry},               // a fraction where an integer is read
      {"1;2ms;3x;4.5.6;0z\n", PlainLine::Kind::Entry},            // text after the numbers
      {"1;2;3;4;0;x\n", PlainLine::Kind::Entry},
      {"1;2;3;4;\n", PlainLine::Kind::Other},
      {"1;2;3;4;\r\n", PlainLine::Kind::Other},
      {"1;2;3;4;\r\r\n", PlainLine::Kind::Entry},                // the first carriage return is field 5
      {"1;2;3;4;;\n", PlainLine::Kind::Entry},                   // an empty fifth field
      {"1;2;3;4\n", PlainLine::Kind::Other},
      {"1;2;3;4;0\r\r\n", PlainLine::Kind::Entry},
      {"1;2;3;4;0 \n", PlainLine::Kind::Entry},
      {"1;2;;4;0\n", PlainLine::Kind::Other},
      {"1;2;x;4;0\n", PlainLine::Kind::Other},                   // no number: the general path
      {"1;2;3\n4;5\n", PlainLine::Kind::Other},
      {"1;-;3;4;0\n", PlainLine::Kind::Other},
      {"# 1;2;3;4;0\n", PlainLine::Kind::Comment},
      {"#\n", PlainLine::Kind::Comment},
      {std::string(300, '#') + "\r\n", PlainLine::Kind::Comment},
      {" #1;2;3;4;0\n", PlainLine::Kind::Entry},                 // only a first '#' makes a comment
      {"\n", PlainLine::Kind::Other},
      {"1;2;3;4;0", PlainLine::Kind::Other},                     // no line end in the block
      {"1;2;3;4;" + std::string(60, '0') + "\n", PlainLine::Kind::Entry},  // longer than the window
      {std::string(60, ' ') + "1;2;3;4;0\n", PlainLine::Kind::Other},     // fields past the window
      {"1;2;3;4;0;" + std::string(1000, 'z') + "\n", PlainLine::Kind::Entry},
  };
  for (const auto& c : cases) {
    const std::string block = blockOf(c.line, c.line.back() == '\n' ? '7' : 'x');
    TraceEntry entry;
    const PlainLine taken = parsePlain(block, entry);
    EXPECT_EQ(taken.kind, c.kind) << c.line;
    if (c.kind != PlainLine::Kind::Other) {
      EXPECT_EQ(taken.length, c.line.size()) << c.line;
    }
    expectAgreement(block);
  }
  // Its line end at every place around the end of the window, with a carriage return
  // before it or not.
  for (std::size_t length = 18; length < 140; ++length) {
    for (const bool crlf : {false, true}) {
      std::string line = "7;1000;-1;1020.5;1";
      line += std::string(length - line.size(), ';');
      line += crlf ? "\r\n" : "\n";
      TraceEntry entry;
      EXPECT_EQ(parsePlain(blockOf(line), entry).length, line.size()) << line;
      expectAgreement(blockOf(line));
    }
  }
  // The block must reach well past the line, so that the parser's loads stay inside it.
  TraceEntry entry;
  EXPECT_EQ(parsePlain("1;2;3;4;0\n1;2;3;4;0\n", entry).kind, PlainLine::Kind::Other);
  EXPECT_EQ(parsePlain("#\n1;2;3;4;0\n", entry).kind, PlainLine::Kind::Other);
}

TEST(ParsePlainTraceLine, ReadsTheFieldsExactly) {
  const std::string block = blockOf("4294967;-1;-12;100000000.001;-5\r\n");
  TraceEntry entry;
  const PlainLine taken = parsePlain(block, entry);
  ASSERT_EQ(taken.kind, PlainLine::Kind::Entry);
  EXPECT_EQ(taken.length, 33u);
  EXPECT_EQ(taken.content, 31u);
  EXPECT_EQ(entry.rtpTs, -1);
  EXPECT_EQ(entry.rcvTime, -12);
  EXPECT_EQ(entry.playTime, 100000000.001);
  EXPECT_EQ(entry.col1Value, 0u);
  EXPECT_FALSE(entry.col5Flag);
  readKeptOnlyFields(firstLine(block), entry);
  EXPECT_EQ(entry.col1Value, 4294967u);
  EXPECT_TRUE(entry.col5Flag);
}

// Random lines near the plain form, from a few characters that make up traces,
// with a random rest of the block behind them.
TEST(ParsePlainTraceLine, AgreesWithTheGeneralParserOnRandomLines) {
  std::mt19937_64 rng(20261222);
  const std::string alphabet = "0123456789;;;;..--\r\n e+#x\tE\v";
  std::size_t taken = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string block;
    if (round % 2 == 0) {
      // Five fields of random lengths, each sometimes disturbed, sometimes more.
      const int fields = rng() % 4 == 0 ? 5 + static_cast<int>(rng() % 16) : 5;
      for (int field = 0; field < fields; ++field) {
        if (rng() % 8 == 0) block += " \t"[rng() % 2];
        if (rng() % 8 == 0) block += "-+"[rng() % 2];
        const int digits = static_cast<int>(rng() % (rng() % 4 == 0 ? 18 : 10));
        for (int d = 0; d < digits; ++d) block += static_cast<char>('0' + rng() % 10);
        if ((field == 3 && rng() % 2 == 0) || rng() % 10 == 0) {
          block += '.';
          for (int d = static_cast<int>(rng() % 17); d > 0; --d) block += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 16 == 0) block += alphabet[rng() % alphabet.size()];
        block += field < fields - 1 ? ";" : (rng() % 4 == 0 ? "\r\n" : "\n");
      }
    } else {
      for (int n = static_cast<int>(rng() % 70); n > 0; --n) block += alphabet[rng() % alphabet.size()];
    }
    for (int n = static_cast<int>(rng() % 120); n > 0; --n) block += alphabet[rng() % alphabet.size()];
    TraceEntry entry;
    if (parsePlain(block, entry).kind == PlainLine::Kind::Entry) ++taken;
    expectAgreement(block);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(taken, 3000u);  // the plain path was really exercised
}

// A trace line in one of a few forms that traces take, with digits of random values
// and lengths. Now and then a line that the plain path must leave.
std::string traceLineOfForm(int form, std::mt19937_64& rng) {
  const auto digits = [&rng](int most) {
    std::string text(1 + rng() % static_cast<unsigned>(most), '0');
    for (char& c : text) c = static_cast<char>('0' + rng() % 10);
    return text;
  };
  const std::string frame = digits(7), ts = rng() % 16 == 0 ? "-1" : digits(12), rcv = digits(8);
  const std::string play = digits(8) + "." + digits(6);
  switch (form) {
    case 0: return frame + ";" + ts + ";" + rcv + ";" + play + ";0\n";
    case 1: return frame + "; " + ts + "; " + rcv + "; " + play + "; " + digits(1) + "\n";
    case 2: return frame + ";" + ts + ";" + rcv + ";" + play + ";0;126\r\n";
    case 3: return frame + ";" + ts + ";" + rcv + "." + digits(3) + ";" + digits(9) + ";1;126;7.25;ok;-3\n";
    case 4: return frame + ";" + ts + ";" + rcv + ";-" + play + ";+0\n";
    case 5: return frame + ";" + ts + "ms;" + rcv + ";" + play + "x;" + digits(12) + "\n";
    case 6: return "-" + frame + ";" + ts + ";" + rcv + ";" + play + ";0\n";
    case 7: return "# " + frame + ";" + ts + ";" + rcv + ";" + play + ";0\n";
    case 8: return frame + ";" + ts + ";" + rcv + ";" + digits(3) + "e" + digits(1) + ";0\n";
    case 9: return frame + ";" + ts + ";" + rcv + ";" + play + ";0;" + digits(12) + ";" + digits(16) + ";x;" +
                   digits(9) + ";" + play + ";y;" + digits(16) + ";z\r\n";
    default: return frame + ";" + ts + ";" + rcv + "\n";
  }
}

// Many lines through one reader, one after the other as the trace reader hands them
// out: forms in long runs, a new form on every line, and lines that differ from the
// one before in one character (so that their shape differs there alone, wherever it
// is). Each entry must be what the general parser gives for its line, whatever the
// reader remembers of the lines before, and the lines it leaves go to the general path.
TEST(PlainLineReader, AgreesWithTheGeneralParserOverManyLines) {
  std::mt19937_64 rng(20261223);
  for (int mixing = 0; mixing < 3; ++mixing) {
    std::vector<std::string> lines;
    int form = 0;
    for (int n = 0; n < 20000; ++n) {
      if (mixing == 0 && rng() % 500 == 0) form = static_cast<int>(rng() % 11);
      if (mixing == 1) form = static_cast<int>(rng() % (rng() % 8 == 0 ? 11 : 6));
      if (mixing == 2) form = n % 2 == 0 ? 0 : 9;  // short and long lines in turn
      if (!lines.empty() && rng() % 4 == 0) {
        std::string line = lines.back();
        const std::string characters = std::string("0123456789;.-+ ex#/:\xff\x80") + '\0';
        line[rng() % (line.size() - 1)] = characters[rng() % characters.size()];
        lines.push_back(line);
        continue;
      }
      lines.push_back(traceLineOfForm(form, rng));
    }
    std::string text(16, ';');  // the bytes the reader may read before the first line
    for (const std::string& line : lines) text += line;
    const char* const end = text.data() + text.size();
    std::size_t at = 16, taken = 0;
    PlainLineReader reader;
    for (const std::string& line : lines) {
      TraceEntry entry;
      const PlainLine plain = reader.read(text.data() + at, end, entry);
      if (plain.kind != PlainLine::Kind::Other) {
        ASSERT_EQ(plain.length, line.size()) << line;
      }
      if (plain.kind == PlainLine::Kind::Comment) {
        ASSERT_EQ(line.front(), '#');
      }
      if (plain.kind == PlainLine::Kind::Entry) {
        TraceEntry general;
        ASSERT_TRUE(parseTraceLine(firstLine(line), general)) << line;
        general.col1Value = 0;
        general.col5Flag = false;
        ASSERT_TRUE(sameEntry(entry, general)) << line;
        ++taken;
      }
      at += line.size();
    }
    EXPECT_GT(taken, lines.size() / 4) << mixing;  // the plain path was exercised
  }
}

// A long line, fed in parts, must be cut down to a line that the parser reads as it
// reads the whole line: the same fields, the same entry.
void expectCondensedAgreement(const std::string& line, std::mt19937_64& rng) {
  TraceLineCondenser condenser;
  for (std::size_t begin = 0; begin < line.size();) {
    const std::size_t size = 1 + rng() % 500;
    condenser.feed(std::string_view(line).substr(begin, size));
    begin += size;
  }
  const std::string_view shortLine = condenser.line();
  EXPECT_LE(shortLine.size(), 5000u);
  TraceEntry whole;
  TraceEntry cut;
  const bool wholeOk = parseTraceLine(line, whole);
  ASSERT_EQ(parseTraceLine(shortLine, cut), wholeOk) << line.substr(0, 100) << " -> " << shortLine;
  EXPECT_TRUE(sameEntry(cut, whole)) << line.substr(0, 100) << " -> " << shortLine;
}

TEST(TraceLineCondenser, KeepsTheFieldsAndTheirValues) {
  std::mt19937_64 rng(3);
  const std::string pad(3000, '0');
  for (const std::string& line : std::vector<std::string>{
           "1;2;3;4", "1;2;3;4;", "1;2;3;4;;", "1;2;3;4;abc", ";;;;;", ";;;;", "", "7;1000;-1;1020.5;1;x;y",
           pad + "7;" + pad + "1000;" + pad + ";" + pad + "1.5e" + pad + "3;" + pad + "1",
           "1;2;3;4;" + std::string(5000, ' '), "1;2;3;" + std::string(5000, '9') + ";0;" + pad,
           " " + pad + ";2;3;4;" + pad + ";" + pad, "1;2;3;4;5" + std::string(10000, ';'),
       }) {
    expectCondensedAgreement(line, rng);
  }
  const char alphabet[] = "0123456789;;;;.-e x";
  for (int round = 0; round < 2000; ++round) {
    std::string line;
    for (int n = static_cast<int>(rng() % 60); n > 0; --n) {
      line += rng() % 8 == 0 ? std::string(rng() % 1500, "09; "[rng() % 4]) : std::string(1, alphabet[rng() % 19]);
    }
    expectCondensedAgreement(line, rng);
  }
}

}  // namespace
}  // namespace velmark
