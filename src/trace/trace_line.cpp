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
// must hold kWindow + 16 characters, so that every load below stays inside it.
constexpr std::ptrdiff_t kWindow = 64;

// Bit i is set when begin[i] is not a digit, for the kWindow characters at begin.
VELMARK_INLINE std::uint64_t nonDigitMarks(const char* begin) {
  std::uint64_t digits = 0;
  for (int k = 0; k < kWindow / 16; ++k) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16 * k));
    const __m128i offset = _mm_sub_epi8(chars, _mm_set1_epi8('0'));  // digits become 0 to 9
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    digits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit))) << (16 * k);
  }
  return ~digits;
}

// The first line feed at or after `from` within the window, or kWindow.
VELMARK_INLINE int lineFeedFrom(const char* begin, int from) {
  std::uint64_t feeds = 0;
  for (int k = 0; k < kWindow / 16; ++k) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16 * k));
    const __m128i isFeed = _mm_cmpeq_epi8(chars, _mm_set1_epi8('\n'));
    feeds |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(isFeed))) << (16 * k);
  }
  feeds = from >= kWindow ? 0 : feeds & (~std::uint64_t{0} << from);
  return feeds == 0 ? static_cast<int>(kWindow) : std::countr_zero(feeds);
}

// The value of the `count` (1 to 16) digits at p.
VELMARK_INLINE std::uint64_t digitsValue(const char* p, int count) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if (count <= 8) return valueOfLeadingDigits(word, count);
  std::uint64_t low;
  std::memcpy(&low, p + 8, 8);
  return valueOfLeadingDigits(word, 8) * kPowersOfTen[count - 8] + valueOfLeadingDigits(low, count - 8);
}

// Where the line's non-digits are: the first at or after any position. Past the last
// one inside the window, every position is kWindow.
class Marks {
 public:
  explicit Marks(const char* line) : bits_(nonDigitMarks(line)) {}
  VELMARK_INLINE int from(int position) const {
    const std::uint64_t rest = position >= kWindow ? 0 : bits_ & (~std::uint64_t{0} << position);
    return rest == 0 ? static_cast<int>(kWindow) : std::countr_zero(rest);
  }

 private:
  std::uint64_t bits_;
};

VELMARK_INLINE bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Skips blanks and a sign before a number, as the number readers do; false for the
// rarer white space, which the general path takes.
VELMARK_INLINE int numberStart(const char* line, int position, bool& negative) {
  negative = false;
  if (static_cast<unsigned char>(line[position] - '0') < 10) [[likely]] return position;
  while (position < kWindow && isBlank(line[position])) ++position;
  negative = line[position] == '-';
  if (negative || line[position] == '+') ++position;
  return position;
}

// From the end of a field's number to just past the ';' that ends the field: the
// rest of the field is not read, as the number readers stop where the number does.
// -1 when the line or the window ends first.
VELMARK_INLINE int pastSemicolon(const char* line, int position) {
  if (line[position] == ';') [[likely]] return position + 1;
  while (position < kWindow && line[position] != ';') {
    if (line[position] == '\n') return -1;
    ++position;
  }
  return position < kWindow ? position + 1 : -1;
}

// The integer at `position`: blanks, a sign, then 1 to `maxDigits` digits, which end
// at `stop`. False when it takes the general readers.
VELMARK_INLINE bool plainInteger(const char* line, const Marks& marks, int position, int maxDigits, int& stop,
                                 std::int64_t& value) {
  bool negative;
  position = numberStart(line, position, negative);
  stop = marks.from(position);
  const int count = stop - position;
  if (count < 1 || count > maxDigits) return false;
  const auto magnitude = static_cast<std::int64_t>(digitsValue(line + position, count));
  value = negative ? -magnitude : magnitude;
  return true;
}

#undef VELMARK_INLINE

}  // namespace

// One pass of byte compares finds every non-digit of the line at once; the fields are
// then read between them, independently of each other, instead of character by
// character.
std::size_t parsePlainTraceLine(const char* begin, const char* end, TraceEntry& entry) {
  if (end - begin < kWindow + 16) return 0;
  const char* const line = begin;
  const Marks marks(line);
  int stop = 0;
  int next = 0;
  // Nine digits stay below 2^31, sixteen below 2^63: no field saturates.
  std::int64_t col1, rtpTs, rcvTime, col5;
  if (!plainInteger(line, marks, 0, 9, stop, col1) || col1 < 0) return 0;  // a negative field 1 wraps modulo 2^32
  if ((next = pastSemicolon(line, stop)) < 0) return 0;
  if (!plainInteger(line, marks, next, 16, stop, rtpTs) || (next = pastSemicolon(line, stop)) < 0) return 0;
  if (!plainInteger(line, marks, next, 9, stop, rcvTime) || (next = pastSemicolon(line, stop)) < 0) return 0;

  // Field 4: digits with an optional fraction, at most 15 digits in all, so that the
  // value is an integer below 2^53 over an exact power of ten. One division is then
  // correctly rounded, as the general reader's result is. An exponent takes the
  // general reader.
  bool negative = false;
  const int integerBegin = numberStart(line, next, negative);
  stop = marks.from(integerBegin);
  const int integerDigits = stop - integerBegin;
  if (integerDigits < 1 || integerDigits > 15) return 0;
  std::uint64_t mantissa = digitsValue(line + integerBegin, integerDigits);
  int fractionDigits = 0;
  if (line[stop] == '.') {
    const int fractionBegin = stop + 1;
    stop = marks.from(fractionBegin);
    fractionDigits = stop - fractionBegin;
    if (fractionDigits < 1 || integerDigits + fractionDigits > 15) return 0;
    mantissa = mantissa * kPowersOfTen[fractionDigits] + digitsValue(line + fractionBegin, fractionDigits);
  }
  if (line[stop] == 'e' || line[stop] == 'E') return 0;
  const double magnitude = static_cast<double>(mantissa) / kExactPowers[fractionDigits];
  const double playTime = negative ? -magnitude : magnitude;
  if ((next = pastSemicolon(line, stop)) < 0) return 0;

  // Field 5, then whatever follows up to the line feed.
  if (!plainInteger(line, marks, next, 9, stop, col5)) return 0;
  if (line[stop] == '\r') ++stop;
  if (line[stop] != '\n') [[unlikely]] stop = lineFeedFrom(line, stop);  // more fields
  // The last character must lie inside the window, and with it every mark before it.
  if (stop >= kWindow) return 0;

  entry.col1Value = static_cast<std::uint32_t>(col1);
  entry.rtpTs = rtpTs;
  entry.rcvTime = static_cast<std::int32_t>(rcvTime);
  entry.playTime = playTime;
  entry.col5Flag = col5 != 0;
  return static_cast<std::size_t>(stop + 1);
}

#else

// Without SSE2 every line takes the general path.
std::size_t parsePlainTraceLine(const char*, const char*, TraceEntry&) { return 0; }

#endif

}  // namespace velmark
