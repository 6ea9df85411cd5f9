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

// The value of the `count` (1 to 16) digits at p.
VELMARK_INLINE std::uint64_t digitsValue(const char* p, int count) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if (count <= 8) return valueOfLeadingDigits(word, count);
  std::uint64_t low;
  std::memcpy(&low, p + 8, 8);
  return valueOfLeadingDigits(word, 8) * kPowersOfTen[count - 8] + valueOfLeadingDigits(low, count - 8);
}

// The line's non-digits in order, taken one at a time. Past the last one inside the
// window, every position is kWindow.
class Marks {
 public:
  explicit Marks(const char* line) : bits_(nonDigitMarks(line)) {}
  int next() {
    const int position = std::countr_zero(bits_);
    bits_ &= bits_ - 1;
    return position;
  }

 private:
  std::uint64_t bits_;
};

// The integer field that starts at `position`: an optional '-' and 1 to `maxDigits`
// digits up to the next non-digit, which is left in `stop`.
VELMARK_INLINE bool plainInteger(const char* line, Marks& marks, int position, int maxDigits, int& stop,
                                 std::int64_t& value) {
  const bool negative = line[position] == '-';
  if (negative) position = marks.next() + 1;  // the sign is the next non-digit
  stop = marks.next();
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
  Marks marks(line);
  int stop;
  // Nine digits stay below 2^31, sixteen below 2^63: no field saturates.
  std::int64_t col1, rtpTs, rcvTime, col5;
  if (line[0] == '-') return 0;  // a negative field 1 wraps modulo 2^32
  if (!plainInteger(line, marks, 0, 9, stop, col1) || line[stop] != ';') return 0;
  if (!plainInteger(line, marks, stop + 1, 16, stop, rtpTs) || line[stop] != ';') return 0;
  if (!plainInteger(line, marks, stop + 1, 9, stop, rcvTime) || line[stop] != ';') return 0;

  // Field 4: digits with an optional fraction, at most 15 digits in all, so that the
  // value is an integer below 2^53 over an exact power of ten. One division is then
  // correctly rounded, as the general reader's result is.
  const int integerBegin = stop + 1;
  stop = marks.next();
  const int integerDigits = stop - integerBegin;
  if (integerDigits < 1 || integerDigits > 15) return 0;
  std::uint64_t mantissa = digitsValue(line + integerBegin, integerDigits);
  int fractionDigits = 0;
  if (line[stop] == '.') {
    const int fractionBegin = stop + 1;
    stop = marks.next();
    fractionDigits = stop - fractionBegin;
    if (fractionDigits < 1 || integerDigits + fractionDigits > 15) return 0;
    mantissa = mantissa * kPowersOfTen[fractionDigits] + digitsValue(line + fractionBegin, fractionDigits);
  }
  if (line[stop] != ';') return 0;
  const double playTime = static_cast<double>(mantissa) / kExactPowers[fractionDigits];

  if (!plainInteger(line, marks, stop + 1, 9, stop, col5)) return 0;
  if (line[stop] == '\r') ++stop;  // a line feed is a non-digit too: no mark needed
  // The last character must lie inside the window, and with it every mark before it.
  if (stop >= kWindow || line[stop] != '\n') return 0;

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
