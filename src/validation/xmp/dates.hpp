#pragma once
// Dates as written in XMP (`xmp:CreateDate`, "2020-01-01T12:00:00+01:00") and in the document
// information dictionary (`CreationDate`, "D:20200101120000+01'00'"), and their conversion to
// an instant so that two dates written differently can be compared.
//
// Everything here is total over hostile text: a malformed date is an absent result, never an
// error, and no field value (huge digit runs, years 0 and 9999, months 00 or 99, leap seconds,
// endless fractions) can overflow. The calendar arithmetic is our own (proleptic Gregorian
// days-from-civil with floor division, and the Julian Day Number formulas for the Julian/Gregorian
// cutover of PDF dates). Dates written without a zone are resolved in the host's time zone
// through localtime_r; the library itself reads no environment variable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velt {

// The zone of a written date: a fixed offset in minutes east of UTC, or the host's local time
// when no zone designator was written.
struct DateZone {
  enum class Kind : uint8_t { Fixed, Local };

  Kind kind = Kind::Local;
  int32_t offset_minutes = 0; // meaningful only for Fixed

  [[nodiscard]] static constexpr DateZone fixed(int32_t offset_minutes) {
    return DateZone{Kind::Fixed, offset_minutes};
  }
  [[nodiscard]] static constexpr DateZone local() { return DateZone{Kind::Local, 0}; }
  [[nodiscard]] constexpr bool is_local() const { return kind == Kind::Local; }

  friend constexpr bool operator==(const DateZone &, const DateZone &) = default;
};

enum class CalendarKind : uint8_t {
  // Julian calendar before 15 October 1582, Gregorian from then on (dates of the Info dictionary).
  CutoverGregorian = 0,
  // Gregorian rules extended backwards without end (XMP dates).
  ProlepticGregorian = 1,
};

// A calendar date and time as written, before conversion to an instant. `month_index` and `day`
// are kept as written and normalised only by instant_millis: month index -1 is December of the
// previous year, day 0 the last day of the previous month.
struct ParsedDate {
  int32_t year = 0;
  int32_t month_index = 0; // month - 1 (0 = January); may lie outside 0..11
  int32_t day = 1;         // may be 0 (the day before the first)
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  DateZone zone = DateZone::local();
  CalendarKind calendar = CalendarKind::ProlepticGregorian;

  // An XMP date ("", "2020", "-2020", "2020-03", "2020-03-29T02:30:00.5+01:00", ...); absent
  // when the text does not follow the grammar.
  [[nodiscard]] static std::optional<ParsedDate> from_xmp(std::string_view text);
  // A PDF date of the Info dictionary, given as its decoded UTF-8 text; converted to UTF-16
  // code units (invalid UTF-8 becoming U+FFFD) and read by from_pdf_units.
  [[nodiscard]] static std::optional<ParsedDate> from_pdf(std::string_view utf8_text);
  // A PDF date over UTF-16 code units: "D:" YYYY [MM [DD [HH [mm [SS [O [HH ['mm]]]]]]]] with one
  // optional trailing apostrophe; digits are any decimal digits of the Basic Multilingual Plane.
  [[nodiscard]] static std::optional<ParsedDate> from_pdf_units(std::u16string_view units);

  // Milliseconds since 1970-01-01T00:00:00Z; absent when the date leaves the representable
  // range, when a local time falls into a clock-change gap longer than 180 minutes, or for a
  // local time under the cutover calendar.
  [[nodiscard]] std::optional<int64_t> instant_millis() const;

  friend bool operator==(const ParsedDate &, const ParsedDate &) = default;
};

// Reads ASCII digits of `text` from `position` (advancing it past them) into a 32-bit value that
// wraps on overflow; absent when `position` is at the end or no digit is read. A value that
// wrapped negative reads as 0, a value above `max` as `max`.
[[nodiscard]] std::optional<int32_t> gather_xmp_integer(std::string_view text, size_t &position,
                                                        int32_t max);

// The two-digit field of a PDF date at `index` among the first `length` units: `default_value`
// when the date ends before it, absent when only one unit of it is present or a unit is no digit.
[[nodiscard]] std::optional<int32_t> pdf_optional_pair(std::u16string_view units, size_t length,
                                                       size_t index, int32_t default_value);

// The zone of a PDF date of `length` units (at most units.size()), in minutes east of UTC; 0
// when none is written; absent when malformed.
[[nodiscard]] std::optional<int32_t> parse_pdf_offset(std::u16string_view units, size_t length);

// True exactly when the Info text is a PDF date, the XMP text an XMP date, and both denote the
// same instant.
[[nodiscard]] bool dates_equivalent(std::string_view info_text, std::string_view xmp_text);

// --- Calendar and host time zone, the pieces instant_millis is built from ---

// The proleptic Gregorian year range instant_millis accepts (after month normalisation).
inline constexpr int64_t kMinCalendarYear = -262143;
inline constexpr int64_t kMaxCalendarYear = 262142;

// Days from 1970-01-01 to the proleptic Gregorian date (year, month 1..12, day 1..31).
// Exact for every year within ±2^40; callers bound the year first.
[[nodiscard]] int64_t days_from_civil(int64_t year, int32_t month, int32_t day);

// Resolves a local wall time (seconds since 1970-01-01T00:00:00 read as if it were UTC) in the
// host's time zone to seconds since the epoch. Where the wall time occurs twice (clocks set
// back) the later instant is taken; in a gap of at most 180 minutes (clocks set forward) the
// offset in force after the change applies to the unchanged wall time; in a longer gap, or
// beyond what the platform can convert, there is no instant.
[[nodiscard]] std::optional<int64_t> local_wall_time_to_utc(int64_t wall_seconds);

} // namespace velt
