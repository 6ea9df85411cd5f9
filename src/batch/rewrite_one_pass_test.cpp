#include "rewrite.hpp"

#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>

#include "batch_runs.hpp"
#include "fault_streams.hpp"
#include "random_inputs.hpp"
#include "test_support.hpp"

namespace velmark {
namespace {

// Random item lines for a random trace at rate Fs: starts and lengths mostly within
// it, sometimes extreme or unreadable, tokens of any bytes, now and then a short line
// that ends the items, CRLF, extra tokens.
std::string randomItems(std::mt19937_64& random, std::uint32_t Fs) {
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto samples = [&] {
    if (chance(3)) return std::string(chance(50) ? "nan" : "x");
    double seconds = testing::randomItemValue(random);
    if (chance(20)) seconds += 4294967.296;
    return std::to_string(seconds * Fs);
  };
  std::string text;
  const int count = static_cast<int>(random() % 12);
  for (int k = 0; k < count; ++k) {
    if (chance(4)) text += "a b c\n";  // ends the items
    text += "a\tb c " + samples() + " e " + samples() + " in" + std::to_string(k) + (chance(10) ? "\xff\x01" : "") +
            " out" + std::to_string(k);
    if (chance(10)) text += " more tokens";
    text += chance(20) ? "\r\n" : "\n";
  }
  return text;
}

std::uint32_t randomRate(std::mt19937_64& random) {
  const std::uint32_t rates[] = {1000, 16000, 48000, 1};
  return rates[random() % 4];
}

testing::BatchRun runWith(bool onePass, std::FILE* trace, std::FILE* items, std::uint32_t Fs,
                          const std::function<std::FILE*()>& openOutput) {
  return onePass ? testing::onePassBatchRun(trace, items, Fs, openOutput)
                 : testing::storedBatchRun(trace, items, Fs, openOutput);
}

// The stored rewriting and the one pass on the same inputs from memory, each into
// the file `out` (absent beforehand), and what each left in it ("(none)": no file).
struct BothRuns {
  testing::BatchRun runs[2];  // stored, then one pass
  std::string written[2];
};

BothRuns runBoth(const std::string& out, const std::string& traceText, const std::string& itemsText,
                 std::uint32_t Fs) {
  BothRuns both;
  for (const bool onePass : {false, true}) {
    std::remove(out.c_str());
    std::FILE* trace = testing::memoryStream(traceText);
    std::FILE* items = testing::memoryStream(itemsText);
    both.runs[onePass] = runWith(onePass, trace, items, Fs, [&] { return std::fopen(out.c_str(), "wb"); });
    std::fclose(trace);
    std::fclose(items);
    both.written[onePass] = std::filesystem::exists(out) ? testing::readFile(out) : "(none)";
  }
  return both;
}

TEST(RewriteInOnePass, WritesWhatTheStoredTraceWrites) {
  const testing::ScratchDir dir;
  const std::string out = (dir.path() / "o.txt").string();
  std::mt19937_64 random(31);
  for (int round = 0; round < 2000; ++round) {
    const std::string traceText = testing::randomTrace(random);
    const std::uint32_t Fs = randomRate(random);
    const std::string itemsText = randomItems(random, Fs);
    const BothRuns both = runBoth(out, traceText, itemsText, Fs);
    ASSERT_EQ(both.runs[0].outcome, both.runs[1].outcome) << traceText << "items:\n" << itemsText;
    ASSERT_EQ(both.runs[0].err, both.runs[1].err) << traceText << "items:\n" << itemsText;
    ASSERT_EQ(both.written[0], both.written[1]) << traceText << "items:\n" << itemsText;
  }
}

// Items held from their reading until they are written: tokens that share every
// length of prefix, of any bytes, short and very long, over many items, come back
// byte for byte as the stored trace's rewriting writes them.
TEST(RewriteInOnePass, PackedItemsComeBackWhole) {
  const testing::ScratchDir dir;
  const std::string out = (dir.path() / "o.txt").string();
  std::mt19937_64 random(41);
  std::string traceText;  // 12 s, in which every item lies
  for (int k = 0; k < 600; ++k) {
    traceText += std::to_string(k) + ";" + std::to_string(20 * k) + ";" + std::to_string(20 * k) + ";" +
                 std::to_string(20 * k + 100) + ";0\n";
  }
  std::string itemsText;
  std::string first = "concat_dec.raw";
  std::string second = "item";
  for (int k = 0; k < 30000; ++k) {
    if (random() % 10 == 0) {  // a changed token keeps some of the one before
      first.resize(random() % (first.size() + 1));
      for (int n = static_cast<int>(random() % 20); n > 0; --n) first += static_cast<char>('!' + random() % 90);
      if (first.empty()) first = "f";
    }
    second.resize(random() % (second.size() + 1));
    const std::size_t more = k % 997 == 5 ? 100000 : k % 31 == 3 ? 300 : random() % 24;
    for (std::size_t n = 0; n < more; ++n) second += static_cast<char>(random() % 2 ? 'x' : '\xfe');
    if (second.empty()) second = "s";
    itemsText += "a b c " + std::to_string(random() % 80000) + " e " + std::to_string(random() % 9000) + " " + first +
                 " " + second + "\n";
  }
  const BothRuns both = runBoth(out, traceText, itemsText, 16000);
  ASSERT_EQ(both.runs[0].outcome, testing::BatchOutcome::Done);
  ASSERT_EQ(both.runs[1].outcome, testing::BatchOutcome::Done);
  ASSERT_EQ(both.runs[1].err, "");
  ASSERT_GT(both.written[0].size(), std::size_t{4} << 20);
  ASSERT_TRUE(both.written[0] == both.written[1]);
}

// Both runs with a fault at byte k of the trace, of the items or of the output.
void expectSameWithFault(const std::string& traceText, const std::string& itemsText, std::uint32_t Fs,
                         std::size_t traceFault, std::size_t itemsFault, std::size_t outputFault) {
  testing::BatchRun runs[2];
  std::string written[2];
  for (const bool onePass : {false, true}) {
    testing::FaultyReader traceReader{traceText, traceFault};
    testing::FaultyReader itemsReader{itemsText, itemsFault};
    testing::FaultyWriter writer{{}, outputFault};
    std::FILE* trace = testing::openFaultyReader(traceReader);
    std::FILE* items = testing::openFaultyReader(itemsReader);
    runs[onePass] = runWith(onePass, trace, items, Fs, [&] { return testing::openFaultyWriter(writer); });
    std::fclose(trace);
    std::fclose(items);
    written[onePass] = writer.written;
  }
  const auto where = [&] {
    return traceText + "items:\n" + itemsText + "faults at " + std::to_string(traceFault) + " " +
           std::to_string(itemsFault) + " " + std::to_string(outputFault);
  };
  ASSERT_EQ(runs[0].outcome, runs[1].outcome) << where();
  ASSERT_EQ(runs[0].err, runs[1].err) << where();
  ASSERT_EQ(written[0], written[1]) << where();
}

TEST(RewriteInOnePass, FaultsAtEveryPosition) {
  SKIP_WITHOUT_FAULT_STREAMS();
  std::mt19937_64 random(37);
  const std::size_t never = testing::kNeverFail;
  for (int round = 0; round < 40; ++round) {
    const std::string traceText = testing::randomTrace(random);
    const std::uint32_t Fs = randomRate(random);
    const std::string itemsText = randomItems(random, Fs);
    for (std::size_t k = 0; k <= traceText.size(); ++k) expectSameWithFault(traceText, itemsText, Fs, k, never, never);
    for (std::size_t k = 0; k <= itemsText.size(); ++k) expectSameWithFault(traceText, itemsText, Fs, never, k, never);
    for (std::size_t k = 0; k <= 60 * itemsText.size() / 40 + 60; ++k) {
      expectSameWithFault(traceText, itemsText, Fs, never, never, k);
    }
  }
}

// Memory running out while the trace is read, the items held: the items, which hold
// the memory, are blamed, and the trace's own messages are not written.
struct WalksWithoutMemory {
  bool step(const TraceEntry&) { throw std::bad_alloc(); }
};

TEST(RewriteInOnePass, MemoryRunningOutWhileTheTraceIsReadIsBlamedOnTheItems) {
  std::FILE* trace = testing::memoryStream("0;0;0;10;0\n1;20;20;30;0\n2;40;40;50;0\n");
  WalksWithoutMemory walks;
  TraceWalk result = TraceWalk::Walked;
  const std::string err =
      testing::captureStderr([&] { result = walkTraceHoldingItems(trace, "mem.txt", walks, "u.txt"); });
  std::fclose(trace);
  EXPECT_EQ(result, TraceWalk::ItemsOutOfMemory);
  EXPECT_EQ(err, "Out of memory reading undo_concat input file:u.txt\n");
}

}  // namespace
}  // namespace velmark
