#include "trace_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "digits.hpp"
#include "numbers.hpp"

namespace velmark {

bool parseTraceLine(std::string_view line, TraceEntry& entry) {
  std::size_t p = 0;  // start of the current field
  // A number never contains a ';', so each field's number is read from the field's
  // start, and the search for the ';' that ends the field goes on from where the
  // number stopped: one pass over the line. Moves p past that ';'.
  const auto nextField = [&](std::size_t from) -> bool {
    // Usually the ';' follows the number at once.
    const std::size_t semicolon = from < line.size() && line[from] == ';' ? from : line.find(';', from);
    if (semicolon == std::string_view::npos) return false;
    p = semicolon + 1;
    return true;
  };

  const auto col1 = readUnsigned32Prefix(line, p);
  if (!nextField(col1.end)) return false;
  const auto rtpTs = readSigned64Prefix(line, p);
  if (!nextField(rtpTs.end)) return false;
  const auto rcvTime = readSigned32Prefix(line, p);
  if (!nextField(rcvTime.end)) return false;
  const auto playTime = readDoublePrefix(line, p);
  if (!nextField(playTime.end)) return false;
  if (p == line.size()) return false;  // four fields and a trailing ';'
  entry.col1Value = col1.value;
  entry.rtpTs = rtpTs.value;
  entry.rcvTime = rcvTime.value;
  entry.playTime = playTime.value;
  entry.col5Flag = readSigned32Prefix(line, p).value != 0;
  return true;
}

void TraceLineCondenser::startField() {
  fieldHasText_ = false;
  number_ = NumberCondenser(field_ == 3 ? NumberCondenser::Kind::Decimal : NumberCondenser::Kind::Integer);
}

void TraceLineCondenser::feed(std::string_view part) {
  while (!part.empty() && field_ < 5) {
    const std::size_t semicolon = part.find(';');
    const std::string_view text = part.substr(0, semicolon);
    if (!text.empty()) {
      fieldHasText_ = true;
      number_.feed(text);
    }
    if (semicolon == std::string_view::npos) return;
    // Every field that ends at a ';' keeps it, so the short line has the same fields.
    if (fieldHasText_) number_.appendTo(line_);
    line_ += ';';
    ++field_;
    startField();
    part.remove_prefix(semicolon + 1);
  }
}

std::string_view TraceLineCondenser::line() {
  // Text after the last ';' is a field only when it is not empty; a condensed field
  // never is.
  if (field_ < 5 && fieldHasText_) number_.appendTo(line_);
  field_ = 5;
  return line_;
}

#if defined(__SSE2__)

namespace {

#define VELMARK_INLINE [[gnu::always_inline]] inline

static_assert(kLittleEndian, "the digit loads below take the first character as the lowest byte");

// A plain line must end within the first kWindow characters of the block; the block
// must hold kWindow + 16 characters from the line's start, and 16 before it, so that
// every load below stays inside it.
constexpr std::ptrdiff_t kWindow = 64;

// The kWindow characters at the start of a line, which of them are digits (all bits
// of a lane set), and their shape: the characters with every digit made '0', which no
// other character is.
struct Window {
  __m128i chars[kWindow / 16];
  __m128i digits[kWindow / 16];
  __m128i shape[kWindow / 16];
};

VELMARK_INLINE Window windowAt(const char* line) {
  Window window;
  for (int k = 0; k < kWindow / 16; ++k) {
    window.chars[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * k));
    const __m128i offset = _mm_sub_epi8(window.chars[k], _mm_set1_epi8('0'));  // digits become 0 to 9
    window.digits[k] = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    window.shape[k] = _mm_sub_epi8(window.chars[k], _mm_and_si128(window.digits[k], offset));
  }
  return window;
}

// The top bits of the window's bytes that `lanes(k)` gives for each 16 of them: bit
// i stands for line[i].
template <typename Lanes>
VELMARK_INLINE std::uint64_t bitsOf(Lanes lanes) {
  std::uint64_t bits = 0;
  for (int k = 0; k < kWindow / 16; ++k) {
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(lanes(k)))) << (16 * k);
  }
  return bits;
}

// Where the non-digits, the ';' and the line feeds are in the window: bit i stands
// for line[i].
struct WindowMarks {
  std::uint64_t nonDigits;
  std::uint64_t semicolons;
  std::uint64_t feeds;
};

VELMARK_INLINE WindowMarks marksOf(const Window& window) {
  return {~bitsOf([&](int k) { return window.digits[k]; }),
          bitsOf([&](int k) { return _mm_cmpeq_epi8(window.chars[k], _mm_set1_epi8(';')); }),
          bitsOf([&](int k) { return _mm_cmpeq_epi8(window.chars[k], _mm_set1_epi8('\n')); })};
}

// What decides how a line is read is its shape: lines of one shape up to their line
// feeds are read alike, in the same places.
VELMARK_INLINE void storeShape(const Window& window, unsigned char* shape) {
  for (int k = 0; k < kWindow / 16; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(shape) + k, window.shape[k]);
}

// The lowest set bit's position; `bits` is not zero.
VELMARK_INLINE int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// Sliding masks: 16 bytes loaded from kKeepLast + n keep their last n lanes, from
// kKeepFirst + n all but their last n.
alignas(16) constexpr unsigned char kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0,    0,    0,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) constexpr unsigned char kKeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0,    0,    0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0,    0,    0};

VELMARK_INLINE __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The 16 characters that end just before `stop`, as digit values ('0' is 0).
VELMARK_INLINE __m128i valuesBefore(const char* stop) { return _mm_sub_epi8(load16(stop - 16), _mm_set1_epi8('0')); }

// The number that the last `count` (1 to 16) lanes of `values` spell, each 0 to 9;
// the lanes before them are ignored. All digits at once: pairs, then fours, then
// eights, in the vector unit.
VELMARK_INLINE std::uint64_t numberOfLast(__m128i values, int count) {
  const __m128i digits = _mm_and_si128(values, load16(kKeepLast + count));
  // The first character of each pair is its tens.
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// Skips blanks and a sign before a number, as the number readers do. Stops at the
// line feed at the latest.
template <bool kDigitFirst = false>
VELMARK_INLINE int numberStart(const char* line, int position, bool& negative) {
  negative = false;
  if (kDigitFirst || static_cast<unsigned char>(line[position] - '0') < 10) [[likely]] return position;
  while (line[position] == ' ' || line[position] == '\t') ++position;
  negative = line[position] == '-';
  return position + static_cast<int>(negative || line[position] == '+');
}

// The first non-digit at or after `position`, which is at or before the line feed.
VELMARK_INLINE int numberStop(std::uint64_t nonDigits, int position) {
  return lowestBit(nonDigits & (~std::uint64_t{0} << position));
}

using Places = PlainLineParser::Places;

// The bytes of Places.
enum PlaceByte : int {
  kLength,
  kFractionDigits,  // of playTime, after its '.'
  kNegatives,       // kRtpTsNegative and the like
  kRtpTsStop,
  kRtpTsCount,
  kRcvTimeStop,
  kRcvTimeCount,
  kPlayTimeStop,
  kPlayTimeCount,  // with its fraction, without the '.'
  kCol1Stop,
  kCol1Count,
  kCol5Stop,
  kCol5Count,
};
enum : unsigned { kRtpTsNegative = 1, kRcvTimeNegative = 2, kPlayTimeNegative = 4, kCol5Negative = 8 };

// Where a number's digits end, how many there are, and its sign.
struct NumberPlace {
  int stop;
  int count;
  bool negative;
};

// Places the integer at `position`: blanks, a sign, then 1 to `maxDigits` digits
// (`kDigitFirst`: a digit is known to come first). `fits` is cleared when it takes
// the general readers.
template <bool kDigitFirst>
VELMARK_INLINE NumberPlace placeInteger(const char* line, const WindowMarks& marks, int position, int maxDigits,
                                        bool& fits) {
  NumberPlace place;
  position = numberStart<kDigitFirst>(line, position, place.negative);
  place.stop = numberStop(marks.nonDigits, position);
  place.count = place.stop - position;
  fits &= static_cast<unsigned>(place.count - 1) < static_cast<unsigned>(maxDigits);
  return place;
}

// The integer whose `count` digits end at `stop`.
VELMARK_INLINE std::int64_t integerAt(const char* line, int stop, int count, bool negative) {
  const auto magnitude = static_cast<std::int64_t>(numberOfLast(valuesBefore(line + stop), count));
  return negative ? -magnitude : magnitude;
}

// What the first phase finds of a plain line, for the second.
struct PlainLine {
  const char* line;
  Places places;
};

// The ';' of a line before its line feed, as bits: all of them, then all from the
// second, the third and the fourth on. Field k + 1 starts after the lowest of the
// k-th.
struct FieldStarts {
  std::uint64_t first, second, third, fourth;
};

// Where a plain line's numbers are, in registers.
struct LineNumbers {
  int length;          // of the line, with its line end; 0: not a plain line
  int fractionDigits;  // of playTime, after its '.'
  NumberPlace col1, rtpTs, rcvTime, col5, playTime;  // playTime's count without the '.'
};

// Places the fields of a line whose ';' are known (`kDigitsFirst`: each field read
// starts with a digit).
template <bool kEveryField, bool kDigitsFirst>
VELMARK_INLINE LineNumbers placeFields(const char* line, const WindowMarks& marks, const FieldStarts& starts,
                                       int feed) {
  LineNumbers numbers{};
  bool fits = true;
  // Nine digits stay below 2^31, sixteen below 2^63: no field saturates.
  const int field5 = lowestBit(starts.fourth) + 1;
  if constexpr (kEveryField) {
    numbers.col1 = placeInteger<kDigitsFirst>(line, marks, 0, 9, fits);
    fits &= !numbers.col1.negative;  // a negative field 1 wraps modulo 2^32
    numbers.col5 = placeInteger<kDigitsFirst>(line, marks, field5, 9, fits);
  } else {
    fits &= line[0] != '#';  // a comment line, whatever follows
    // Only that field 5 is there, with a number as the full parse would take it.
    bool negative;
    fits &= static_cast<unsigned char>(line[numberStart<kDigitsFirst>(line, field5, negative)] - '0') < 10;
  }
  numbers.rtpTs = placeInteger<kDigitsFirst>(line, marks, lowestBit(starts.first) + 1, 16, fits);
  numbers.rcvTime = placeInteger<kDigitsFirst>(line, marks, lowestBit(starts.second) + 1, 9, fits);

  // Field 4: digits with an optional fraction, at most 15 digits in all, so that the
  // value is an integer below 2^53 over an exact power of ten. One division is then
  // correctly rounded, as the general reader's result is. An exponent takes the
  // general reader.
  bool negative;
  const int integerBegin = numberStart<kDigitsFirst>(line, lowestBit(starts.third) + 1, negative);
  const int integerStop = numberStop(marks.nonDigits, integerBegin);
  const int integerDigits = integerStop - integerBegin;
  // Without a '.', the fraction is empty and ends where the integer does (no branch:
  // traces that mix both forms cost no more).
  const int fractionBegin = integerStop + static_cast<int>(line[integerStop] == '.');
  const int stop = numberStop(marks.nonDigits, fractionBegin);
  const int fractionDigits = stop - fractionBegin;
  const int digits = integerDigits + fractionDigits;
  fits &= (integerDigits >= 1) & (line[stop - 1] != '.') & (digits <= 15) & ((line[stop] | 0x20) != 'e');
  if (!fits) return numbers;
  numbers.playTime = {stop, digits, negative};
  numbers.fractionDigits = fractionDigits;
  numbers.length = feed + 1;
  return numbers;
}

// The first phase: one pass of byte compares finds every non-digit, ';' and line feed
// of the line at once (`window`, at `line`). The line's end and its fields' starts
// follow from those marks alone, and each field's number is placed between them.
template <bool kEveryField>
VELMARK_INLINE LineNumbers placePlainLine(const char* line, const Window& window) {
  const WindowMarks marks = marksOf(window);
  // The line must end inside the window, and with it every mark before it.
  if (marks.feeds == 0) return {};
  const int feed = lowestBit(marks.feeds);
  // Field k + 1 starts after the k-th ';' of the line: a number never holds one, so
  // each field's number starts there, and the rest of the field is not read, as the
  // number readers stop where the number does.
  FieldStarts starts;
  starts.first = marks.semicolons & ((std::uint64_t{1} << feed) - 1);
  starts.second = starts.first & (starts.first - 1);
  starts.third = starts.second & (starts.second - 1);
  starts.fourth = starts.third & (starts.third - 1);
  if (starts.fourth == 0) return {};  // fewer than five fields
  // Mostly every field read starts with a digit: no blanks and no sign to look for.
  const std::uint64_t firstFour = starts.first ^ (starts.fourth & (starts.fourth - 1));
  const std::uint64_t read = (firstFour << 1) | (kEveryField ? 1 : 0);
  return (read & marks.nonDigits) == 0 ? placeFields<kEveryField, true>(line, marks, starts, feed)
                                       : placeFields<kEveryField, false>(line, marks, starts, feed);
}

VELMARK_INLINE void store(const LineNumbers& numbers, Places& places) {
  std::uint8_t* const at = places.bytes;
  at[kLength] = static_cast<std::uint8_t>(numbers.length);
  at[kFractionDigits] = static_cast<std::uint8_t>(numbers.fractionDigits);
  at[kNegatives] = static_cast<std::uint8_t>(
      (numbers.rtpTs.negative ? kRtpTsNegative : 0u) | (numbers.rcvTime.negative ? kRcvTimeNegative : 0u) |
      (numbers.playTime.negative ? kPlayTimeNegative : 0u) | (numbers.col5.negative ? kCol5Negative : 0u));
  const auto set = [at](PlaceByte stopAt, PlaceByte countAt, const NumberPlace& place) {
    at[stopAt] = static_cast<std::uint8_t>(place.stop);
    at[countAt] = static_cast<std::uint8_t>(place.count);
  };
  set(kRtpTsStop, kRtpTsCount, numbers.rtpTs);
  set(kRcvTimeStop, kRcvTimeCount, numbers.rcvTime);
  set(kPlayTimeStop, kPlayTimeCount, numbers.playTime);
  set(kCol1Stop, kCol1Count, numbers.col1);
  set(kCol5Stop, kCol5Count, numbers.col5);
}

VELMARK_INLINE LineNumbers load(const Places& places) {
  const std::uint8_t* const at = places.bytes;
  const unsigned negatives = at[kNegatives];
  return {at[kLength],
          at[kFractionDigits],
          {at[kCol1Stop], at[kCol1Count], false},
          {at[kRtpTsStop], at[kRtpTsCount], (negatives & kRtpTsNegative) != 0},
          {at[kRcvTimeStop], at[kRcvTimeCount], (negatives & kRcvTimeNegative) != 0},
          {at[kCol5Stop], at[kCol5Count], (negatives & kCol5Negative) != 0},
          {at[kPlayTimeStop], at[kPlayTimeCount], (negatives & kPlayTimeNegative) != 0}};
}

// The second phase: the numbers' values, all digits of each at once.
template <bool kEveryField>
VELMARK_INLINE void readNumbers(const char* line, const LineNumbers& numbers, TraceEntry& entry) {
  const auto integer = [line](const NumberPlace& place) {
    return integerAt(line, place.stop, place.count, place.negative);
  };
  if constexpr (kEveryField) {
    entry.col1Value = static_cast<std::uint32_t>(integer(numbers.col1));
    entry.col5Flag = integer(numbers.col5) != 0;
  } else {
    entry.col1Value = 0;
    entry.col5Flag = false;
  }
  entry.rtpTs = integer(numbers.rtpTs);
  entry.rcvTime = static_cast<std::int32_t>(integer(numbers.rcvTime));
  // Without the '.': the integer digits move up one lane, next to the fraction (none
  // move when there is no fraction).
  const int fractionDigits = numbers.fractionDigits;
  const __m128i values = valuesBefore(line + numbers.playTime.stop);
  const __m128i before = load16(kKeepFirst + (fractionDigits == 0 ? 16 : fractionDigits));
  const __m128i digits =
      _mm_or_si128(_mm_and_si128(before, _mm_slli_si128(values, 1)), _mm_andnot_si128(before, values));
  const double magnitude =
      static_cast<double>(numberOfLast(digits, numbers.playTime.count)) / kExactPowers[fractionDigits];
  entry.playTime = numbers.playTime.negative ? -magnitude : magnitude;
}

// Lines are placed, then read, up to kPlainBatch at a time: each phase's work for one
// line is small enough that the processor overlaps the next lines with it.
constexpr std::size_t kPlainBatch = 32;
// A batch where most lines changed shape stops the comparisons for up to this many.
constexpr unsigned kMostBatchesSkipped = 64;

// Whether the window's first `length` characters have `shape` (storeShape's).
VELMARK_INLINE bool hasShape(const Window& window, const unsigned char* shape, int length) {
  const auto* vectors = reinterpret_cast<const __m128i*>(shape);
  const std::uint64_t same =
      bitsOf([&](int k) { return _mm_cmpeq_epi8(window.shape[k], _mm_load_si128(vectors + k)); });
  return (~same & (~std::uint64_t{0} >> (kWindow - length))) == 0;
}

#undef VELMARK_INLINE

}  // namespace

template <bool kEveryField>
std::size_t PlainLineParser::parseLines(const char* begin, const char* end, TraceEntry* entries,
                                        std::size_t capacity, std::size_t& count) {
  const char* line = begin;
  count = 0;
  while (count < capacity) {
    const std::size_t wanted = capacity - count < kPlainBatch ? capacity - count : kPlainBatch;
    std::size_t taken = 0;
    if (batchesToSkip_ > 0) {
      // Lines of changing shapes: each is placed and read at once, nothing kept.
      --batchesToSkip_;
      while (taken < wanted && end - line >= kWindow + 16) {
        const LineNumbers numbers = placePlainLine<kEveryField>(line, windowAt(line));
        if (numbers.length == 0) break;
        readNumbers<kEveryField>(line, numbers, entries[count + taken++]);
        line += numbers.length;
      }
      count += taken;
      if (taken < wanted) break;
      continue;
    }
    PlainLine plain[kPlainBatch];
    std::size_t sameAsBefore = 0;
    while (taken < wanted && end - line >= kWindow + 16) {
      plain[taken].line = line;
      const Window window = windowAt(line);
      // Most lines have the shape of the line before; most others that of one of the
      // last two lines of their length.
      if (lastLength_ != 0) {
        const Shape& last = shapes_[lastLength_ - 1][lastWay_];
        if (hasShape(window, last.characters, lastLength_)) {
          plain[taken++].places = last.places;
          line += lastLength_;
          ++sameAsBefore;
          continue;
        }
      }
      const std::uint64_t feeds = bitsOf([&](int k) { return _mm_cmpeq_epi8(window.chars[k], _mm_set1_epi8('\n')); });
      if (feeds == 0) break;  // the line must end inside the window
      const int length = lowestBit(feeds) + 1;
      Shape(&known)[2] = shapes_[length - 1];
      int way = hasShape(window, known[1].characters, length)   ? 1
                : hasShape(window, known[0].characters, length) ? 0
                                                                : -1;
      if (way >= 0) {
        plain[taken].places = known[way].places;
      } else {
        const LineNumbers numbers = placePlainLine<kEveryField>(line, window);
        if (numbers.length == 0) break;
        way = older_[length - 1];
        storeShape(window, known[way].characters);
        store(numbers, known[way].places);
        store(numbers, plain[taken].places);
      }
      ++taken;
      older_[length - 1] = static_cast<std::uint8_t>(1 - way);
      lastLength_ = length;
      lastWay_ = way;
      line += length;
    }
    for (std::size_t k = 0; k < taken; ++k) {
      readNumbers<kEveryField>(plain[k].line, load(plain[k].places), entries[count + k]);
    }
    count += taken;
    // Where most lines change shape, which way each goes cannot be foreseen, and
    // placing every line costs less: for a while, longer each time.
    if (taken == kPlainBatch) {
      if (2 * sameAsBefore < taken) {
        backoff_ = backoff_ * 2 + 1 < kMostBatchesSkipped ? backoff_ * 2 + 1 : kMostBatchesSkipped;
        batchesToSkip_ = backoff_;
      } else {
        backoff_ = 0;
      }
    }
    if (taken < wanted) break;
  }
  return static_cast<std::size_t>(line - begin);
}

std::size_t PlainLineParser::parse(const char* begin, const char* end, TraceEntry* entries, std::size_t capacity,
                                   std::size_t& count) {
  return everyField_ ? parseLines<true>(begin, end, entries, capacity, count)
                     : parseLines<false>(begin, end, entries, capacity, count);
}

#else

// Without SSE2 every line takes the general path.
std::size_t PlainLineParser::parse(const char*, const char*, TraceEntry*, std::size_t, std::size_t& count) {
  count = 0;
  return 0;
}

#endif

}  // namespace velmark
