#include "line_reader.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "fault_streams.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

// The lines of `text` as the reader must yield them: split at LF or CRLF, a last
// line without a line end kept.
std::vector<std::string> expectedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

struct Read {
  std::vector<std::string> lines;
  bool failed;
};

// The bytes just before buffered() and before each line must belong to the reader
// (the sanitizers see any read outside its buffer).
void touchBytesBefore(const char* data) {
  unsigned sum = 0;
  for (std::size_t k = 1; k <= LineReader::kReadableBefore; ++k) {
    sum += static_cast<unsigned char>(*(data - k));
  }
  volatile unsigned sink = sum;
  (void)sink;
}

// Every line, its parts joined; no part may be longer than the block.
Read readAll(std::FILE* file, std::size_t blockSize) {
  LineReader reader(file, blockSize);
  Read read{{}, false};
  std::string_view line;
  touchBytesBefore(reader.buffered().data());
  while (reader.next(line)) {
    touchBytesBefore(line.data());
    touchBytesBefore(reader.buffered().data());
    std::string whole(line);
    EXPECT_LE(line.size(), blockSize);
    for (std::string_view part; reader.more(part);) {
      EXPECT_LE(part.size(), blockSize);
      whole += part;
    }
    if (reader.failed()) break;
    read.lines.push_back(whole);
  }
  read.failed = reader.failed();
  return read;
}

TEST(LineReader, LongLinesArriveInPartsThatJoinToTheLine) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', ';'};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
    const std::size_t blockSize = 2 + random() % 9;
    std::FILE* file = testing::memoryStream(text);
    const Read read = readAll(file, blockSize);
    std::fclose(file);
    ASSERT_FALSE(read.failed);
    ASSERT_EQ(read.lines, expectedLines(text)) << "block " << blockSize << ": " << ::testing::PrintToString(text);
  }
}

// Blocks of whole pages: reads start on page boundaries while the unread rest fits in
// the page before the block, and lines longer than a page or than the block are
// still read whole.
TEST(LineReader, BlocksOfPagesKeepEveryLine) {
  std::mt19937 random(11);
  for (const std::size_t blockSize : {std::size_t{4096} * 3, std::size_t{4096} * 3 + 100}) {
    std::string text;
    while (text.size() < 400000) {
      const std::size_t length = random() % 8 == 0 ? random() % 20000 : random() % 60;
      text += std::string(length, static_cast<char>('a' + random() % 26));
      text += random() % 3 == 0 ? "\r\n" : "\n";
    }
    std::FILE* file = testing::memoryStream(text);
    const Read read = readAll(file, blockSize);
    std::fclose(file);
    ASSERT_FALSE(read.failed);
    EXPECT_EQ(read.lines, expectedLines(text)) << blockSize;
  }
}

// Only a last line that the data ends inside is unterminated, whole or in parts; and
// it still says so once the reader has found the end after it.
TEST(LineReader, TellsALastLineWithoutALineEnd) {
  const struct {
    std::string text;
    bool unterminated;
  } cases[] = {
      {"1;2;3;4;5\n6;7", true},           {"1;2;3;4;5\n6;7\n", false},
      {"1;2;3;4;5\r\n6;7\r\n", false},    {"1;2;3;4;5\n", false},
      {"x", true},                         {std::string(40, 'y') + "\n" + std::string(40, 'z'), true},
      {std::string(40, 'y') + "\n" + std::string(40, 'z') + "\n", false},
  };
  for (const auto& c : cases) {
    for (const std::size_t blockSize : {std::size_t{8}, std::size_t{1} << 16}) {
      std::FILE* file = testing::memoryStream(c.text);
      LineReader reader(file, blockSize);
      bool last = false;
      for (std::string_view line; reader.next(line);) {
        last = reader.unterminated();
        for (std::string_view part; reader.more(part);) last = reader.unterminated();
      }
      EXPECT_EQ(reader.unterminated(), c.unterminated) << "after the end: " << c.text << " " << blockSize;
      std::fclose(file);
      EXPECT_EQ(last, c.unterminated) << c.text << " " << blockSize;
    }
  }
}

TEST(LineReader, NextSkipsThePartsNotTaken) {
  const std::string text = std::string(50, 'x') + "\r\nshort\n" + std::string(30, 'y') + "\r";
  std::FILE* file = testing::memoryStream(text);
  LineReader reader(file, 8);
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_TRUE(reader.partial());
  EXPECT_EQ(line, "xxxxxxxx");
  ASSERT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.partial());
  EXPECT_EQ(line, "short");
  ASSERT_TRUE(reader.next(line));
  std::string last(line);
  for (std::string_view part; reader.more(part);) last += part;
  EXPECT_EQ(last, std::string(30, 'y') + "\r");  // a carriage return at the very end is the line's own
  EXPECT_FALSE(reader.next(line));
  EXPECT_FALSE(reader.failed());
  std::fclose(file);
}

TEST(LineReader, ReadErrorInsideALongLine) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const std::string text = "ok\n" + std::string(100, 'z') + "\n";
  for (std::size_t k = 3; k < text.size(); ++k) {
    testing::FaultyReader source{text, k};
    std::FILE* file = testing::openFaultyReader(source);
    const Read read = readAll(file, 8);
    std::fclose(file);
    EXPECT_TRUE(read.failed) << k;
    EXPECT_EQ(read.lines, std::vector<std::string>{"ok"}) << k;
  }
}

}  // namespace
}  // namespace velmark
