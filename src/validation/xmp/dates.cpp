#include "validation/xmp/dates.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <string>

#include "validation/core/unicode.hpp"

namespace velt {
namespace {

// C++ `/` and `%` truncate toward zero; calendar normalisation needs floor semantics so that
// month index -1 is December of the previous year and negative years count correctly.
constexpr int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMillisPerDay = kSecondsPerDay * 1000;

// A PDF date digit is any decimal digit (general category Nd) of the Basic Multilingual Plane; a
// surrogate code unit is half of a supplementary character and never a digit on its own.
std::optional<int32_t> pdf_digit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    return std::nullopt;
  }
  const int value = unicode::decimal_digit_value(unit);
  if (value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> pdf_two_digits(std::u16string_view units, size_t index) {
  const auto tens = pdf_digit(units[index]);
  const auto ones = pdf_digit(units[index + 1]);
  if (!tens || !ones) {
    return std::nullopt;
  }
  return *tens * 10 + *ones;
}

// A date has at most 23 units ("D:" 14 digits, "+HH'mm'" and nothing else), so decoding stops
// there: a longer text is not a date whatever it holds.
constexpr size_t kMaxPdfDateUnits = 23;

// Decodes UTF-8 into at most kMaxPdfDateUnits + 1 UTF-16 units, each maximal ill-formed
// sequence becoming U+FFFD (never a digit). Returns false when the text has more units than a
// date can.
bool utf8_to_utf16_bounded(std::string_view text, std::u16string &out) {
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    if (out.size() > kMaxPdfDateUnits) {
      return false;
    }
    char32_t cp = unicode::decode_next(text, pos).scalar;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out.size() <= kMaxPdfDateUnits;
}

// ---------------------------------------------------------------------------------------------
// Host time zone.

// The offset (seconds east of UTC) in force in the host's zone at instant `t`, computed from the
// broken-down local time with our own calendar so that second-precision offsets (local mean
// time, e.g. +00:53:28 in Berlin before 1893) come out exactly.
std::optional<int64_t> host_offset_at(int64_t t) {
  if constexpr (sizeof(std::time_t) < sizeof(int64_t)) {
    if (t < static_cast<int64_t>(std::numeric_limits<std::time_t>::min()) ||
        t > static_cast<int64_t>(std::numeric_limits<std::time_t>::max())) {
      return std::nullopt;
    }
  }
  const auto instant = static_cast<std::time_t>(t);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) {
    return std::nullopt;
  }
  const int64_t days =
      days_from_civil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
  const int64_t wall = days * kSecondsPerDay + int64_t{local.tm_hour} * 3600 +
                       int64_t{local.tm_min} * 60 + int64_t{local.tm_sec};
  const int64_t offset = wall - t;
  // Real offsets stay within a day; anything else is a broken zone and no offset at all.
  if (offset < -kSecondsPerDay || offset > kSecondsPerDay) {
    return std::nullopt;
  }
  return offset;
}

// A small set of distinct offsets met while probing around one wall time.
class OffsetSet {
public:
  void add(std::optional<int64_t> offset) {
    if (!offset || size_ == values_.size() || contains(*offset)) {
      return;
    }
    values_[size_++] = *offset;
  }
  [[nodiscard]] bool contains(int64_t offset) const {
    return std::find(values_.begin(), values_.begin() + size_, offset) != values_.begin() + size_;
  }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] int64_t operator[](size_t i) const { return values_[i]; }

private:
  std::array<int64_t, 16> values_{};
  size_t size_ = 0;
};

// The longest clock-change gap across which a nonexistent local time is still given an instant.
constexpr int64_t kMaxBridgedGapSeconds = 180 * 60;

// Within (before, after], where the offset at `before` is `offset_before` and differs at
// `after`, finds the first instant with another offset (a transition), by bisection.
std::optional<int64_t> find_transition(int64_t before, int64_t after, int64_t offset_before) {
  while (after - before > 1) {
    const int64_t mid = before + (after - before) / 2;
    const auto offset = host_offset_at(mid);
    if (!offset) {
      return std::nullopt;
    }
    if (*offset == offset_before) {
      before = mid;
    } else {
      after = mid;
    }
  }
  return after;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Calendar.

int64_t days_from_civil(int64_t year, int32_t month, int32_t day) {
  // Out-of-range months carry into the year, so the function is total.
  year += floor_div(int64_t{month} - 1, 12);
  const int64_t m = floor_mod(int64_t{month} - 1, 12) + 1; // 1..12
  // Years start in March so that the leap day is the last day of the year.
  const int64_t y = year - (m <= 2 ? 1 : 0);
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;               // 0..399
  const int64_t march_month = m > 2 ? m - 3 : m + 9;       // 0..11, March = 0
  const int64_t day_of_year = (153 * march_month + 2) / 5; // first day of that month, 0..306
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 days from 0000-03-01 to 1970-01-01.
  return era * 146097 + day_of_era - 719468 + (int64_t{day} - 1);
}

std::optional<int64_t> local_wall_time_to_utc(int64_t wall_seconds) {
  // Far beyond any calendar year we accept, and keeps every probe below free of overflow.
  constexpr int64_t kWallLimit = int64_t{1} << 52;
  if (wall_seconds < -kWallLimit || wall_seconds > kWallLimit) {
    return std::nullopt;
  }
  // The instant sought lies within a day of the wall time read as UTC. The offsets in force
  // over two days either side cover it, unless the zone changed its clocks twice in a day.
  OffsetSet candidates;
  for (int64_t days = -2; days <= 2; ++days) {
    candidates.add(host_offset_at(wall_seconds + days * kSecondsPerDay));
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    candidates.add(host_offset_at(wall_seconds - candidates[i]));
  }
  if (candidates.size() == 0) {
    return std::nullopt;
  }

  // An offset is valid when the instant it gives does show this wall time. Two valid offsets
  // mean the clocks were set back over it: the later instant is the one with the smaller offset.
  std::optional<int64_t> smallest_valid;
  int64_t lowest = candidates[0];
  int64_t highest = candidates[0];
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int64_t offset = candidates[i];
    lowest = std::min(lowest, offset);
    highest = std::max(highest, offset);
    if (host_offset_at(wall_seconds - offset) == offset &&
        (!smallest_valid || offset < *smallest_valid)) {
      smallest_valid = offset;
    }
  }
  if (smallest_valid) {
    return wall_seconds - *smallest_valid;
  }

  // No valid offset: the clocks were set forward over this wall time. Locate the transition
  // between the instants the extreme offsets give, and check that the wall time lies in its gap.
  const int64_t early = wall_seconds - highest;
  const int64_t late = wall_seconds - lowest;
  const auto offset_early = host_offset_at(early);
  const auto offset_late = host_offset_at(late);
  if (!offset_early || !offset_late || *offset_early == *offset_late) {
    return std::nullopt;
  }
  const auto transition = find_transition(early, late, *offset_early);
  if (!transition) {
    return std::nullopt;
  }
  const auto before = host_offset_at(*transition - 1);
  const auto after = host_offset_at(*transition);
  if (!before || !after) {
    return std::nullopt;
  }
  const bool in_gap = *transition + *before <= wall_seconds && wall_seconds < *transition + *after;
  if (!in_gap || *after - *before > kMaxBridgedGapSeconds) {
    return std::nullopt;
  }
  return wall_seconds - *after;
}

// ---------------------------------------------------------------------------------------------
// XMP dates.

std::optional<int32_t> gather_xmp_integer(std::string_view text, size_t &position, int32_t max) {
  if (position >= text.size()) {
    return std::nullopt;
  }
  const size_t start = position;
  // Accumulated unsigned so that a long digit run wraps instead of overflowing, then read back
  // as a two's-complement 32-bit value.
  uint32_t accumulated = 0;
  while (position < text.size() && is_ascii_digit(text[position])) {
    accumulated = accumulated * 10u + static_cast<uint32_t>(text[position] - '0');
    ++position;
  }
  if (position == start) {
    return std::nullopt;
  }
  const auto value = static_cast<int32_t>(accumulated);
  if (value < 0) {
    return 0;
  }
  return std::min(value, max);
}

namespace {

// The zone designator at `position`: "Z", or a sign, hours and optionally ":" and minutes; the
// text must end after it.
std::optional<DateZone> parse_xmp_zone(std::string_view text, size_t position) {
  if (position >= text.size()) {
    return std::nullopt;
  }
  const char designator = text[position++];
  int32_t offset = 0;
  if (designator == '+' || designator == '-') {
    const auto hours = gather_xmp_integer(text, position, 23);
    if (!hours) {
      return std::nullopt;
    }
    int32_t minutes = 0;
    if (position < text.size()) {
      if (text[position] != ':') {
        return std::nullopt;
      }
      ++position;
      const auto gathered = gather_xmp_integer(text, position, 59);
      if (!gathered) {
        return std::nullopt;
      }
      minutes = *gathered;
    }
    offset = (designator == '-' ? -1 : 1) * (*hours * 60 + minutes);
  } else if (designator != 'Z') {
    return std::nullopt;
  }
  if (position != text.size()) {
    return std::nullopt;
  }
  return DateZone::fixed(offset);
}

// The milliseconds of a fraction of `digit_count` digits whose gathered value is `value`
// (already clamped to nine digits' worth): scaled to nanoseconds, then truncated.
int32_t fraction_millis(int32_t value, size_t digit_count) {
  int64_t nanos = value;
  if (digit_count > 9) {
    // Nine divisions bring any clamped value to zero; the rest would change nothing.
    const size_t divisions = std::min<size_t>(digit_count - 9, 10);
    for (size_t i = 0; i < divisions; ++i) {
      nanos /= 10;
    }
  } else {
    for (size_t i = digit_count; i < 9; ++i) {
      nanos *= 10;
    }
  }
  return static_cast<int32_t>(nanos / 1000000);
}

} // namespace

std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view text) {
  ParsedDate date;
  date.year = 0;
  date.month_index = -1;
  date.day = 0;
  date.zone = DateZone::local();
  date.calendar = CalendarKind::ProlepticGregorian;
  if (text.empty()) {
    return date;
  }
  size_t pos = 0;
  // Some writers put a sign before the year; it is skipped, not applied.
  if (text[pos] == '-') {
    ++pos;
  }
  const auto year = gather_xmp_integer(text, pos, 9999);
  if (!year) {
    return std::nullopt;
  }
  date.year = *year;
  if (pos == text.size()) {
    return date;
  }
  if (text[pos++] != '-') {
    return std::nullopt;
  }
  const auto month = gather_xmp_integer(text, pos, 12);
  if (!month) {
    return std::nullopt;
  }
  date.month_index = std::max(*month, 1) - 1;
  if (pos == text.size()) {
    return date;
  }
  if (text[pos++] != '-') {
    return std::nullopt;
  }
  const auto day = gather_xmp_integer(text, pos, 31);
  if (!day) {
    return std::nullopt;
  }
  date.day = std::max(*day, 1);
  if (pos == text.size()) {
    return date;
  }
  if (text[pos++] != 'T') {
    return std::nullopt;
  }
  const auto hour = gather_xmp_integer(text, pos, 23);
  if (!hour) {
    return std::nullopt;
  }
  date.hour = *hour;
  if (pos == text.size()) {
    return date;
  }
  if (text[pos] == ':') {
    ++pos;
    const auto minute = gather_xmp_integer(text, pos, 59);
    if (!minute) {
      return std::nullopt;
    }
    date.minute = *minute;
    if (pos == text.size()) {
      return date;
    }
    if (text[pos] == ':') {
      ++pos;
      // A leap second (60) reads as 59, like any other out-of-range field.
      const auto second = gather_xmp_integer(text, pos, 59);
      if (!second) {
        return std::nullopt;
      }
      date.second = *second;
      if (pos == text.size()) {
        return date;
      }
      if (text[pos] == '.') {
        ++pos;
        const size_t start = pos;
        const auto fraction = gather_xmp_integer(text, pos, 999999999);
        if (!fraction) {
          return std::nullopt;
        }
        date.millisecond = fraction_millis(*fraction, pos - start);
        if (pos == text.size()) {
          return date;
        }
      }
    }
  }
  const auto zone = parse_xmp_zone(text, pos);
  if (!zone) {
    return std::nullopt;
  }
  date.zone = *zone;
  return date;
}

// ---------------------------------------------------------------------------------------------
// PDF dates.

std::optional<int32_t> pdf_optional_pair(std::u16string_view units, size_t length, size_t index,
                                         int32_t default_value) {
  length = std::min(length, units.size());
  if (index >= length) {
    return default_value;
  }
  if (length - index < 2) {
    return std::nullopt;
  }
  return pdf_two_digits(units, index);
}

std::optional<int32_t> parse_pdf_offset(std::u16string_view units, size_t length) {
  length = std::min(length, units.size());
  if (length <= 16) {
    return 0; // no zone written: UTC
  }
  const char16_t designator = units[16];
  if (designator != u'Z' && designator != u'+' && designator != u'-') {
    return std::nullopt;
  }
  if (length == 17) {
    return 0;
  }
  if (length == 18 || length == 21 || length > 22) {
    return std::nullopt;
  }
  const auto hours = pdf_two_digits(units, 17);
  if (!hours) {
    return std::nullopt;
  }
  int32_t minutes = 0;
  if (length >= 20) {
    if (units[19] != u'\'') {
      return std::nullopt;
    }
    if (length == 22) {
      const auto gathered = pdf_two_digits(units, 20);
      if (!gathered) {
        return std::nullopt;
      }
      minutes = *gathered;
    }
  }
  if (designator == u'Z') {
    if (*hours != 0 || minutes != 0) {
      return std::nullopt;
    }
    return 0;
  }
  // Some writers emit impossible offsets; they are read as UTC rather than rejected.
  if (*hours > 23 || minutes > 59) {
    return 0;
  }
  return (designator == u'-' ? -1 : 1) * (*hours * 60 + minutes);
}

std::optional<ParsedDate> ParsedDate::from_pdf_units(std::u16string_view units) {
  if (units.size() < 2 || units[0] != u'D' || units[1] != u':') {
    return std::nullopt;
  }
  size_t length = units.size();
  // Many writers close the offset minutes with an apostrophe ("+01'00'"); one is tolerated.
  if (units[length - 1] == u'\'') {
    if (units[length - 2] == u'\'') {
      return std::nullopt;
    }
    --length;
  }
  if (length < 6 || length > 22) {
    return std::nullopt;
  }
  int32_t year = 0;
  for (size_t i = 2; i < 6; ++i) {
    const auto digit = pdf_digit(units[i]);
    if (!digit) {
      return std::nullopt;
    }
    year = year * 10 + *digit;
  }
  const auto month = pdf_optional_pair(units, length, 6, 1);
  const auto day = pdf_optional_pair(units, length, 8, 1);
  const auto hour = pdf_optional_pair(units, length, 10, 0);
  const auto minute = pdf_optional_pair(units, length, 12, 0);
  const auto second = pdf_optional_pair(units, length, 14, 0);
  const auto offset = parse_pdf_offset(units, length);
  if (!month || !day || !hour || !minute || !second || !offset) {
    return std::nullopt;
  }
  // Fields are two digits each, so no range check is needed for the arithmetic; values such as
  // month 00 or day 40 are normalised by instant_millis.
  ParsedDate date;
  date.year = year;
  date.month_index = *month - 1;
  date.day = *day;
  date.hour = *hour;
  date.minute = *minute;
  date.second = *second;
  date.millisecond = 0;
  date.zone = DateZone::fixed(*offset);
  date.calendar = CalendarKind::CutoverGregorian;
  return date;
}

std::optional<ParsedDate> ParsedDate::from_pdf(std::string_view utf8_text) {
  std::u16string units;
  if (!utf8_to_utf16_bounded(utf8_text, units)) {
    return std::nullopt;
  }
  return from_pdf_units(units);
}

// ---------------------------------------------------------------------------------------------
// Instants.

namespace {

std::optional<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    return std::nullopt;
  }
  return r;
}

std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) {
    return std::nullopt;
  }
  return r;
}

// Julian calendar before 15 October 1582, Gregorian from then on, through Julian Day Numbers.
// Every field may hold any 32-bit value, so each step that can overflow is checked.
std::optional<int64_t> cutover_instant_millis(const ParsedDate &date) {
  if (date.zone.is_local()) {
    return std::nullopt;
  }
  const int64_t year = int64_t{date.year} + floor_div(date.month_index, 12);
  const int64_t month = floor_mod(date.month_index, 12) + 1; // 1..12
  const int64_t a = month <= 2 ? 1 : 0;
  const int64_t y = year + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  const int64_t common = int64_t{date.day} + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4);
  int64_t jdn = common - floor_div(y, 100) + floor_div(y, 400) - 32045;
  if (jdn < 2299161) { // before 15 October 1582 (Gregorian)
    jdn = common - 32083;
  }
  const int64_t days = jdn - 2440588; // JDN of 1970-01-01
  std::optional<int64_t> millis = checked_mul(days, kMillisPerDay);
  for (const int64_t part :
       {int64_t{date.hour} * 3600000, int64_t{date.minute} * 60000, int64_t{date.second} * 1000,
        int64_t{date.millisecond}, -int64_t{date.zone.offset_minutes} * 60000}) {
    if (!millis) {
      return std::nullopt;
    }
    millis = checked_add(*millis, part);
  }
  return millis;
}

std::optional<int64_t> proleptic_instant_millis(const ParsedDate &date) {
  const int64_t year = int64_t{date.year} + floor_div(date.month_index, 12);
  const auto month = static_cast<int32_t>(floor_mod(date.month_index, 12) + 1);
  if (year < kMinCalendarYear || year > kMaxCalendarYear) {
    return std::nullopt;
  }
  const int64_t first_day = days_from_civil(kMinCalendarYear, 1, 1);
  const int64_t end_day = days_from_civil(kMaxCalendarYear + 1, 1, 1);
  // Day overflow carries into the date, which must stay within the calendar's years; all the
  // sums below are far from the 64-bit limits for 32-bit fields.
  const int64_t days = days_from_civil(year, month, 1) + (int64_t{date.day} - 1);
  const int64_t local_millis = days * kMillisPerDay + int64_t{date.hour} * 3600000 +
                               int64_t{date.minute} * 60000 + int64_t{date.second} * 1000 +
                               int64_t{date.millisecond};
  if (local_millis < first_day * kMillisPerDay || local_millis >= end_day * kMillisPerDay) {
    return std::nullopt;
  }
  if (!date.zone.is_local()) {
    return local_millis - int64_t{date.zone.offset_minutes} * 60000;
  }
  const auto utc_seconds = local_wall_time_to_utc(floor_div(local_millis, 1000));
  if (!utc_seconds) {
    return std::nullopt;
  }
  return *utc_seconds * 1000 + floor_mod(local_millis, 1000);
}

} // namespace

std::optional<int64_t> ParsedDate::instant_millis() const {
  if (calendar == CalendarKind::CutoverGregorian) {
    return cutover_instant_millis(*this);
  }
  return proleptic_instant_millis(*this);
}

bool dates_equivalent(std::string_view info_text, std::string_view xmp_text) {
  const auto info = ParsedDate::from_pdf(info_text);
  const auto xmp = ParsedDate::from_xmp(xmp_text);
  if (!info || !xmp) {
    return false;
  }
  const auto info_instant = info->instant_millis();
  const auto xmp_instant = xmp->instant_millis();
  return info_instant && xmp_instant && *info_instant == *xmp_instant;
}

} // namespace velt
