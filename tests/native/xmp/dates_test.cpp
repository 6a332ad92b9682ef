/*
 * Tests the XMP and PDF date parsers, the calendar arithmetic and the conversion of parsed fields
 * to UTC milliseconds, with the C library's timegm as the independent reference.
 * ParsedDate::from_xmp and from_pdf produce field records, and instant_millis turns a record into
 * an instant. XMP values without an offset are resolved in the host time zone. dates_equivalent
 * compares a PDF date with an XMP date by those instants. HostZone sets TZ for the tests that
 * depend on local time and restores it when the test ends.
 */
#include "validation/xmp/dates.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velt {
namespace {

// Independent oracle for expected instants: the C library's timegm, which also normalises
// out-of-range fields (month 13, day 0, hour 99) the way the calendar must.
int64_t utc_ms(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0) {
  std::tm tm{};
  // timegm counts years from 1900 and takes a zero-based month, whereas utc_ms takes a one-based
  // month like the calendar tests; the other fields pass through and may be out of range.
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Milliseconds are added after scaling to milliseconds, so a value of 1000 or more simply
  // carries into the seconds.
  return static_cast<int64_t>(timegm(&tm)) * 1000 + millisecond;
}

// Sets the host zone for one test and restores the previous one; the native tests run on a
// single thread.
class HostZone {
public:
  explicit HostZone(const char *tz) {
    // The old value is copied before setenv, because setenv may replace the string that getenv
    // pointed at.
    if (const char *old = std::getenv("TZ")) {
      saved_ = old;
    }
    // tzset makes the C library read TZ again, so the local-time conversions that follow see the
    // new zone.
    setenv("TZ", tz, 1);
    tzset();
  }
  ~HostZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // When TZ was unset before the test, it is removed again instead of being left at the test's
      // zone.
      unsetenv("TZ");
    }
    tzset();
  }
  // Copying is deleted so that only one destructor restores the saved zone.
  HostZone(const HostZone &) = delete;
  HostZone &operator=(const HostZone &) = delete;

private:
  std::optional<std::string> saved_;
};

// Gives nullopt both when the text does not parse and when the parsed fields have no instant.
std::optional<int64_t> xmp_instant(std::string_view text) {
  const auto date = ParsedDate::from_xmp(text);
  return date ? date->instant_millis() : std::nullopt;
}

std::optional<int64_t> pdf_instant(std::string_view text) {
  const auto date = ParsedDate::from_pdf(text);
  return date ? date->instant_millis() : std::nullopt;
}

// Builds the fields the XMP parser should produce. The month is a zero-based index, and a text
// without an offset gets the local zone and the proleptic calendar by default.
ParsedDate written(int32_t year, int32_t month_index, int32_t day, int32_t hour = 0,
                   int32_t minute = 0, int32_t second = 0, int32_t millisecond = 0,
                   DateZone zone = DateZone::local()) {
  return ParsedDate{year,        month_index, day,
                    hour,        minute,      second,
                    millisecond, zone,        CalendarKind::ProlepticGregorian};
}

// --- XMP grammar --------------------------------------------------------------------------

struct XmpCase {
  std::string text;
  // nullopt means the parser must reject the text.
  std::optional<ParsedDate> expected;
};

// Lets gtest print a failing case as its input text.
void PrintTo(const XmpCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class XmpDateGrammar : public testing::TestWithParam<XmpCase> {};

TEST_P(XmpDateGrammar, ParsesAsWritten) {
  const auto &c = GetParam();
  EXPECT_EQ(ParsedDate::from_xmp(c.text), c.expected);
}

// Offsets are in minutes: +01:00 is fixed(60) and -05:30 is fixed(-330).
const DateZone kUtc = DateZone::fixed(0);

// Parts that are absent stay at month index -1 and day 0, while a given month is stored minus one.
// A leading minus on the year is accepted and dropped. The fraction is scaled by its digit count,
// so .5 gives 500 ms and .007 gives 7.
INSTANTIATE_TEST_SUITE_P(
    Valid, XmpDateGrammar,
    testing::Values(
        XmpCase{"", written(0, -1, 0)}, XmpCase{"2020", written(2020, -1, 0)},
        XmpCase{"-2020", written(2020, -1, 0)}, XmpCase{"2020-03", written(2020, 2, 0)},
        XmpCase{"2020-03-29", written(2020, 2, 29)},
        XmpCase{"2020-03-29T02", written(2020, 2, 29, 2)},
        XmpCase{"2020-03-29T02:30", written(2020, 2, 29, 2, 30)},
        XmpCase{"2020-03-29T02:30:15", written(2020, 2, 29, 2, 30, 15)},
        XmpCase{"2020-03-29T02:30:15.5", written(2020, 2, 29, 2, 30, 15, 500)},
        XmpCase{"2020-01-01T12Z", written(2020, 0, 1, 12, 0, 0, 0, kUtc)},
        XmpCase{"2020-01-01T12+01:00", written(2020, 0, 1, 12, 0, 0, 0, DateZone::fixed(60))},
        XmpCase{"2020-01-01T12:30-05:30", written(2020, 0, 1, 12, 30, 0, 0, DateZone::fixed(-330))},
        XmpCase{"2020-01-01T12:00:00+01", written(2020, 0, 1, 12, 0, 0, 0, DateZone::fixed(60))},
        XmpCase{"2020-01-01T12:00:00.007Z", written(2020, 0, 1, 12, 0, 0, 7, kUtc)},
        // Ten fraction digits: clamped to nine nines' worth, then scaled down once.
        XmpCase{"2020-01-01T12:00:00.1234567891Z", written(2020, 0, 1, 12, 0, 0, 99, kUtc)},
        // Wraps negative in 32 bits, so reads as 0.
        XmpCase{"2020-01-01T12:00:00.12345678912Z", written(2020, 0, 1, 12, 0, 0, 0, kUtc)},
        XmpCase{"2020-01-01T12:00:00." + std::string(100000, '9') + "Z",
                written(2020, 0, 1, 12, 0, 0, 0, kUtc)}));

// Fields are clamped after reading. The year accumulates in 32 bits: 4294967297 (2^32 + 1) wraps
// to 1, 2147483648 (2^31) wraps negative and becomes 0, and 99999999999 wraps to a positive value
// above 9999 and becomes 9999. Month and day below 1 rise to 1. Hour, minute and second stop at
// 23, 59 and 59, and offset hours and minutes stop at 23 and 59, so +24:99 becomes 1439 minutes
// and -0130 reads hour 130, clamped to 23.
INSTANTIATE_TEST_SUITE_P(
    ClampedFields, XmpDateGrammar,
    testing::Values(XmpCase{"0000", written(0, -1, 0)}, XmpCase{"9999", written(9999, -1, 0)},
                    XmpCase{"4294967297", written(1, -1, 0)},
                    XmpCase{"2147483648", written(0, -1, 0)},
                    XmpCase{"99999999999", written(9999, -1, 0)},
                    XmpCase{"2020-00-00", written(2020, 0, 1)},
                    XmpCase{"2020-13-40T25:61:60+24:99",
                            written(2020, 11, 31, 23, 59, 59, 0, DateZone::fixed(1439))},
                    XmpCase{"2016-12-31T23:59:60Z", written(2016, 11, 31, 23, 59, 59, 0, kUtc)},
                    XmpCase{"2020-01-01T12:00:00-0130", // the hour field reads every digit
                            written(2020, 0, 1, 12, 0, 0, 0, DateZone::fixed(-23 * 60))}));

// Each text breaks the grammar in one place: a separator with nothing after it, a wrong separator,
// trailing characters, or an offset cut short. The last text is built with an explicit length so
// its NUL byte stays inside the string; as a plain literal it would end at 2020 and parse.
INSTANTIATE_TEST_SUITE_P(
    Invalid, XmpDateGrammar,
    testing::Values(XmpCase{"yesterday", {}}, XmpCase{"-", {}}, XmpCase{"--2020", {}},
                    XmpCase{"+2020", {}}, XmpCase{"2020-", {}}, XmpCase{"2020/01/01", {}},
                    XmpCase{"2020-01-", {}}, XmpCase{"2020-01-01T", {}},
                    XmpCase{"2020-01-01 12:00:00", {}}, XmpCase{"2020-01-01T12:", {}},
                    XmpCase{"2020-01-01T12:00:", {}}, XmpCase{"2020-01-01T12:00:00.", {}},
                    XmpCase{"2020-01-01T12:00:00.Z", {}}, XmpCase{"2020-01-01T12:00:00+", {}},
                    XmpCase{"2020-01-01T12:00:00+:30", {}}, XmpCase{"2020-01-01T12:00:00+01:", {}},
                    XmpCase{"2020-01-01T12:00:00+01-30", {}},
                    XmpCase{"2020-01-01T12:00:00Zjunk", {}},
                    XmpCase{"2020-01-01T12:00:00+01:00 ", {}}, XmpCase{"2020-01-01T12:00:00 ", {}},
                    XmpCase{"2020-01-01T12:00:00X", {}}, XmpCase{"2020-01-01T12x", {}},
                    XmpCase{"2020-01-01T12:30x", {}}, XmpCase{std::string("2020\0", 5), {}}));

// gather_xmp_integer reads the digits at pos and moves pos past them. Where no digit is found, at
// pos, at the end or past the end, it returns nullopt.
TEST(GatherXmpInteger, AdvancesPastDigitsOnly) {
  size_t pos = 0;
  EXPECT_EQ(gather_xmp_integer("12ab", pos, 99), 12);
  EXPECT_EQ(pos, 2u);
  // pos now points at 'a', so nothing is read and pos stays at 2.
  EXPECT_EQ(gather_xmp_integer("12ab", pos, 99), std::nullopt);
  EXPECT_EQ(pos, 2u);
  pos = 4;
  EXPECT_EQ(gather_xmp_integer("12ab", pos, 99), std::nullopt);
  // A position past the end of the text must be rejected, not read.
  pos = 100;
  EXPECT_EQ(gather_xmp_integer("12ab", pos, 99), std::nullopt);
}

// --- Calendar -----------------------------------------------------------------------------

TEST(DaysFromCivil, MatchesTheCLibraryOverManyCenturies) {
  // Days from the Unix epoch times a day's milliseconds must equal timegm's count, across negative
  // and four-digit years. Day 29 also covers February in common years, which both sides roll into
  // the next month.
  for (int64_t year = -800; year <= 3200; year += 3) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 28, 29}) {
        ASSERT_EQ(days_from_civil(year, month, day) * 86400000, utc_ms(year, month, day))
            << year << "-" << month << "-" << day;
      }
    }
  }
}

// Months outside 1 to 12 move whole years by floor division. For month -12 of 2020, 2020*12 + (-12
// - 1) = 24227 months, and 24227 floor 12 is 2018 remainder 11, which is month 12 of 2018. Day 0
// is the last day of the month before, even across year 0.
TEST(DaysFromCivil, NormalisesMonthsAndDaysWithFloorDivision) {
  EXPECT_EQ(days_from_civil(2020, 0, 1), days_from_civil(2019, 12, 1));
  EXPECT_EQ(days_from_civil(2020, -11, 1), days_from_civil(2019, 1, 1));
  EXPECT_EQ(days_from_civil(2020, -12, 1), days_from_civil(2018, 12, 1));
  EXPECT_EQ(days_from_civil(2020, 25, 1), days_from_civil(2022, 1, 1));
  EXPECT_EQ(days_from_civil(2020, 3, 0), days_from_civil(2020, 2, 29));
  EXPECT_EQ(days_from_civil(0, 1, 0), days_from_civil(-1, 12, 31));
}

// The offset is subtracted from the written time: 12:00 at +01:00 is 11:00 UTC, and 12:00 at
// -05:30 is 17:30 UTC.
TEST(InstantMillis, FixedZoneXmpDates) {
  EXPECT_EQ(xmp_instant("2020-01-01T12:00:00+01:00"), utc_ms(2020, 1, 1, 11));
  EXPECT_EQ(xmp_instant("2020-01-01T12:00:00-05:30"), utc_ms(2020, 1, 1, 17, 30));
  EXPECT_EQ(xmp_instant("2020-02-29T00:00Z"), utc_ms(2020, 2, 29));
  EXPECT_EQ(xmp_instant("0000-01-01T00:00:00Z"), utc_ms(0, 1, 1));
  EXPECT_EQ(xmp_instant("9999-12-31T23:59:59.999Z"), utc_ms(9999, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(xmp_instant("1500-01-01T00:00Z"), utc_ms(1500, 1, 1)); // no cutover in XMP
}

// Every mix of 32-bit extremes across fields, zones and calendars is converted. Results are
// discarded because only the absence of signed overflow is checked, by the sanitizer build.
TEST(InstantMillis, ExtremeFieldsNeverOverflow) {
  const std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
  for (const auto calendar : {CalendarKind::CutoverGregorian, CalendarKind::ProlepticGregorian}) {
    for (const auto zone :
         {DateZone::fixed(INT32_MIN), DateZone::fixed(INT32_MAX), DateZone::local()}) {
      for (int32_t a : values) {
        for (int32_t b : values) {
          ParsedDate date{a, b, a, b, a, b, a, zone, calendar};
          (void)date.instant_millis();
          date = ParsedDate{b, a, b, a, b, a, b, zone, calendar};
          (void)date.instant_millis();
        }
      }
    }
  }
  ParsedDate huge{
      INT32_MAX, 0, 1, 0, 0, 0, 0, DateZone::fixed(0), CalendarKind::ProlepticGregorian};
  EXPECT_EQ(huge.instant_millis(), std::nullopt); // beyond the calendar's years
  huge.calendar = CalendarKind::CutoverGregorian;
  EXPECT_EQ(huge.instant_millis(), std::nullopt); // milliseconds overflow 64 bits
  // Month index 11 with day 32 carries one day past the last day of kMaxCalendarYear.
  ParsedDate carried{
      kMaxCalendarYear, 11, 32, 0, 0, 0, 0, DateZone::fixed(0), CalendarKind::ProlepticGregorian};
  EXPECT_EQ(carried.instant_millis(), std::nullopt); // day overflow leaves the range
}

// Every text over the alphabet of both grammars parses or not without undefined behaviour (the
// sanitizer build checks), and whatever parses converts or not without overflow.
TEST(InstantMillis, ArbitraryTextsAreTotal) {
  // A real zone makes XMP texts without an offset go through the local-time path.
  HostZone zone("Europe/Berlin");
  // Drawn by byte index, so the bytes of the escaped tail can appear alone or out of order.
  constexpr std::string_view kAlphabet = "0123456789-+:TZ.'D\xEF\xBC\x91";
  std::mt19937 random(12345);
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    // Half the texts start with the PDF prefix so the PDF parser gets past it; lengths run from 0
    // to 31 drawn bytes.
    text = (i % 2 == 0) ? "D:" : "";
    const size_t length = random() % 32;
    for (size_t k = 0; k < length; ++k) {
      text.push_back(kAlphabet[random() % kAlphabet.size()]);
    }
    (void)xmp_instant(text);
    (void)pdf_instant(text);
    (void)dates_equivalent(text, text);
  }
}

// A cutover-calendar date with a local zone yields no instant.
TEST(InstantMillis, CutoverCalendarHasNoLocalTime) {
  ParsedDate date{2020, 0, 1, 0, 0, 0, 0, DateZone::local(), CalendarKind::CutoverGregorian};
  EXPECT_EQ(date.instant_millis(), std::nullopt);
}

// --- PDF dates ----------------------------------------------------------------------------

struct PdfCase {
  // nullopt means from_pdf must reject the text.
  std::string text;
  std::optional<int64_t> instant;
};

void PrintTo(const PdfCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class PdfDate : public testing::TestWithParam<PdfCase> {};

// Every accepted PDF date must carry the cutover calendar and a fixed zone; a text without an
// offset counts as UTC, unlike XMP.
TEST_P(PdfDate, ParsesToInstant) {
  const auto &c = GetParam();
  const auto date = ParsedDate::from_pdf(c.text);
  ASSERT_EQ(date.has_value(), c.instant.has_value());
  if (date) {
    EXPECT_EQ(date->calendar, CalendarKind::CutoverGregorian);
    EXPECT_FALSE(date->zone.is_local());
    EXPECT_EQ(date->instant_millis(), c.instant);
  }
}

// The parts of an offset are optional from the end: a bare + or Z means UTC, and the minutes and
// apostrophes may stop early. Out-of-range fields normalise like timegm: month 13 of 2020 is month
// 1 of 2021, and day 40 of it is 31 + 9, day 9 of month 2. Before the reform the digits are
// Julian, so year 1, month 1, day 1 lands two days earlier in proleptic terms.
INSTANTIATE_TEST_SUITE_P(
    Valid, PdfDate,
    testing::Values(
        PdfCase{"D:2020", utc_ms(2020, 1, 1)}, PdfCase{"D:202003", utc_ms(2020, 3, 1)},
        PdfCase{"D:20200101120000", utc_ms(2020, 1, 1, 12)},
        PdfCase{"D:20200101120000Z", utc_ms(2020, 1, 1, 12)},
        PdfCase{"D:20200101120000Z00'00'", utc_ms(2020, 1, 1, 12)},
        PdfCase{"D:20200101120000+01'00'", utc_ms(2020, 1, 1, 11)},
        PdfCase{"D:20200101120000+01'00", utc_ms(2020, 1, 1, 11)},
        PdfCase{"D:20200101120000+01'", utc_ms(2020, 1, 1, 11)},
        PdfCase{"D:20200101120000+01", utc_ms(2020, 1, 1, 11)},
        PdfCase{"D:20200101120000+", utc_ms(2020, 1, 1, 12)},
        PdfCase{"D:20200101120000-05'30'", utc_ms(2020, 1, 1, 17, 30)},
        PdfCase{"D:20200101120000+25'00'", utc_ms(2020, 1, 1, 12)}, // impossible offset: UTC
        PdfCase{"D:20200101120000+01'60'", utc_ms(2020, 1, 1, 12)},
        // No range checks: month 00 is December before, day 0 the day before the first.
        PdfCase{"D:20200001", utc_ms(2019, 12, 1)}, PdfCase{"D:20200100", utc_ms(2019, 12, 31)},
        PdfCase{"D:20201340", utc_ms(2021, 2, 9)},
        PdfCase{"D:20200101996099", utc_ms(2020, 1, 1, 99, 60, 99)},
        PdfCase{"D:99999999999999", utc_ms(9999, 99, 99, 99, 99, 99)},
        // Julian calendar before the Gregorian reform: 4 October 1582 was followed by the 15th.
        PdfCase{"D:15821004", utc_ms(1582, 10, 14)}, PdfCase{"D:15821015", utc_ms(1582, 10, 15)},
        PdfCase{"D:00010101", utc_ms(0, 12, 30)}, PdfCase{"D:0000", utc_ms(-1, 12, 30)},
        // Decimal digits of any script in the Basic Multilingual Plane.
        PdfCase{"D:\uFF12\uFF10\uFF12\uFF10\uFF10\uFF12", utc_ms(2020, 2, 1)},
        PdfCase{"D:\u0968\u0966\u0968\u0966", utc_ms(2020, 1, 1)},
        PdfCase{"D:2020\u0661\u0662", utc_ms(2020, 12, 1)}));

// Rejected texts: the exact prefix is required, and digits after the four-digit year come in
// pairs. An offset must be whole up to where it stops, with nothing after it, and Z allows only a
// zero offset. A million digits are rejected, not read.
INSTANTIATE_TEST_SUITE_P(
    Invalid, PdfDate,
    testing::Values(
        PdfCase{"", {}}, PdfCase{"D", {}}, PdfCase{"D:", {}}, PdfCase{"D:202", {}},
        PdfCase{"20200101", {}}, PdfCase{"d:2020", {}}, PdfCase{" D:2020", {}},
        PdfCase{"D:2020 ", {}}, PdfCase{"D:20201", {}}, PdfCase{"D:2020a1", {}},
        PdfCase{"D:202a", {}}, PdfCase{"D:2020''", {}}, PdfCase{"D:''", {}},
        PdfCase{"D:20200101120000+01'00''", {}}, PdfCase{"D:20200101120000Z01'00'", {}},
        PdfCase{"D:20200101120000Z00'01'", {}}, PdfCase{"D:20200101120000X", {}},
        PdfCase{"D:20200101120000+0", {}}, PdfCase{"D:20200101120000+01'0", {}},
        PdfCase{"D:20200101120000+01x00", {}}, PdfCase{"D:20200101120000+0a'00'", {}},
        PdfCase{"D:20200101120000+01'00'X", {}}, PdfCase{"D:20200101120000+01'00'00", {}},
        // U+1D7CE and U+1D7CF are digits, but outside the BMP: surrogate pairs, not digits.
        PdfCase{"D:2020\U0001D7CE\U0001D7CF", {}}, PdfCase{"D:2020\xFF\xFF", {}}, // invalid UTF-8
        PdfCase{"D:2020\xC0\xB1\xC0\xB1", {}}, // overlong encodings of "1"
        PdfCase{"D:" + std::string(1000000, '1'), {}}));

// Here the second argument bounds the text and the third is where the pair starts. At 6 with bound
// 8, the digits 01 read as 1; with bound 6 no digit remains and the default 7 comes back; with
// bound 7 only one digit fits, so the result is nullopt.
TEST(PdfDateGrammar, Pieces) {
  const std::u16string units = u"D:20200101120000+01'30";
  EXPECT_EQ(pdf_optional_pair(units, 8, 6, 1), 1);
  EXPECT_EQ(pdf_optional_pair(units, 6, 6, 7), 7);
  EXPECT_EQ(pdf_optional_pair(units, 7, 6, 1), std::nullopt);
  EXPECT_EQ(pdf_optional_pair(units, 1000, 10, 0), 12); // length beyond the units is bounded
  // The offset starts after the fourteen date digits, at index 16, and is read up to the given
  // end. Up to 22 it sees +01'30, which is 90 minutes; up to 19 only +01; up to 16 nothing, so
  // UTC. An end that splits the hours (18) or the minutes (21) is rejected.
  EXPECT_EQ(parse_pdf_offset(units, 22), 90);
  EXPECT_EQ(parse_pdf_offset(units, 19), 60);
  EXPECT_EQ(parse_pdf_offset(units, 16), 0);
  EXPECT_EQ(parse_pdf_offset(units, 18), std::nullopt);
  EXPECT_EQ(parse_pdf_offset(units, 21), std::nullopt);
  EXPECT_EQ(parse_pdf_offset(u"D:20200101120000+01'", 20), 60);
  EXPECT_EQ(parse_pdf_offset(u"D:20200101120000", 1000), 0);
}

// --- Equivalence ----------------------------------------------------------------------------

struct Pair {
  const char *info;
  const char *xmp;
  bool equivalent;
};

void PrintTo(const Pair &p, std::ostream *os) { *os << p.info << " ~ " << p.xmp; }

class DatesEquivalent : public testing::TestWithParam<Pair> {};

// dates_equivalent takes the PDF text first and the XMP text second. It holds only when both parse
// and their instants match to the millisecond.
TEST_P(DatesEquivalent, ComparesInstants) {
  const auto &p = GetParam();
  EXPECT_EQ(dates_equivalent(p.info, p.xmp), p.equivalent);
}

// -05'00' and +01:30 are six and a half hours apart: 12:00 + 5 hours is 17:00 UTC, which is 18:30
// at +01:30. The pair written as XMP in both slots fails because the first text must be a PDF
// date.
INSTANTIATE_TEST_SUITE_P(
    AcrossZones, DatesEquivalent,
    testing::Values(Pair{"D:20200101120000+01'00'", "2020-01-01T11:00:00Z", true},
                    Pair{"D:20200101120000+01'00'", "2020-01-01T12:00:00+01:00", true},
                    Pair{"D:20200101120000", "2020-01-01T12:00:00Z", true},
                    Pair{"D:20200101120000-05'00'", "2020-01-01T18:30:00+01:30", true},
                    Pair{"D:20200101230000-02'00'", "2020-01-02T01:00Z", true},
                    Pair{"D:20200101120000Z", "2020-01-01T12:00:00.000Z", true},
                    Pair{"D:20200101120000Z", "2020-01-01T12:00:00.001Z", false},
                    Pair{"D:20200101120000+01'00'", "2020-01-01T12:00:00Z", false},
                    Pair{"D:20200101120000+01'00''", "2020-01-01T11:00:00Z", false},
                    Pair{"D:20200101120000", "yesterday", false},
                    Pair{"2020-01-01T12:00:00Z", "2020-01-01T12:00:00Z", false},
                    // The same written date before 1582: Julian in PDF, proleptic in XMP.
                    Pair{"D:15821004000000Z", "1582-10-04T00:00:00Z", false},
                    Pair{"D:15821004000000Z", "1582-10-14T00:00:00Z", true}));

// --- Host time zone -------------------------------------------------------------------------

TEST(LocalTime, UtcHost) {
  // A POSIX TZ value with a zero offset, so local time and UTC coincide.
  HostZone zone("UTC0");
  EXPECT_EQ(xmp_instant("2020-01-01T12:00:00"), utc_ms(2020, 1, 1, 12));
  // The empty text has year 0, month index -1 and day 0. The absent month and day each step back
  // once, giving day 30 of month 11 of year -1.
  EXPECT_EQ(xmp_instant(""), utc_ms(-1, 11, 30));
  EXPECT_TRUE(dates_equivalent("D:20200101120000", "2020-01-01T12:00:00"));
  EXPECT_TRUE(dates_equivalent("D:20200101", "2020-01-01"));
  EXPECT_FALSE(dates_equivalent("D:2020", "2020")); // 1 January against 30 November 2019
  // A PDF date spelled out as the normalised day matches the year-only XMP value.
  EXPECT_TRUE(dates_equivalent("D:20191130", "2020"));
}

TEST(LocalTime, BerlinYearAndMonthOnlyValues) {
  HostZone zone("Europe/Berlin");
  // Local midnight at +01:00 is 23:00 UTC on the day before, and the year-only text again lands on
  // the normalised day.
  EXPECT_EQ(xmp_instant("2020"), utc_ms(2019, 11, 29, 23));   // 2019-11-30 local
  EXPECT_EQ(xmp_instant("2020-03"), utc_ms(2020, 2, 28, 23)); // 2020-02-29 local
  EXPECT_EQ(pdf_instant("D:20200001"), utc_ms(2019, 12, 1));  // PDF dates ignore the host
  // The PDF date without an offset is UTC, while the XMP one is Berlin local time, one hour ahead.
  EXPECT_FALSE(dates_equivalent("D:20200101120000", "2020-01-01T12:00:00"));
  EXPECT_TRUE(dates_equivalent("D:20200101110000", "2020-01-01T12:00:00"));
}

struct LocalCase {
  const char *zone;
  const char *xmp;
  std::optional<int64_t> instant;
};

void PrintTo(const LocalCase &c, std::ostream *os) { *os << c.zone << " " << c.xmp; }

class LocalTimeResolution : public testing::TestWithParam<LocalCase> {};

TEST_P(LocalTimeResolution, ResolvesInHostZone) {
  const auto &c = GetParam();
  HostZone zone(c.zone);
  EXPECT_EQ(xmp_instant(c.xmp), c.instant);
}

// Times inside a gap are read with the offset in force after it, and a time that occurs twice
// keeps the later instant. The POSIX cases show that a gap of up to 180 minutes is bridged this
// way, while longer gaps give no instant.
INSTANTIATE_TEST_SUITE_P(
    ClockChanges, LocalTimeResolution,
    testing::Values(
        LocalCase{"Europe/Berlin", "2020-01-01T12:00:00", utc_ms(2020, 1, 1, 11)},
        LocalCase{"Europe/Berlin", "2020-07-01T12:00:00", utc_ms(2020, 7, 1, 10)},
        // Spring forward 02:00 -> 03:00: the gap takes the summer offset.
        LocalCase{"Europe/Berlin", "2020-03-29T01:59:59", utc_ms(2020, 3, 29, 0, 59, 59)},
        LocalCase{"Europe/Berlin", "2020-03-29T02:00:00", utc_ms(2020, 3, 29, 0, 0)},
        LocalCase{"Europe/Berlin", "2020-03-29T02:30:00", utc_ms(2020, 3, 29, 0, 30)},
        LocalCase{"Europe/Berlin", "2020-03-29T03:00:00", utc_ms(2020, 3, 29, 1, 0)},
        // Fall back 03:00 -> 02:00: 02:30 happens twice, the later instant counts.
        LocalCase{"Europe/Berlin", "2020-10-25T02:30:00", utc_ms(2020, 10, 25, 1, 30)},
        LocalCase{"Europe/Berlin", "2020-10-25T01:59:59", utc_ms(2020, 10, 24, 23, 59, 59)},
        // Local mean time before standard time: an offset with seconds.
        LocalCase{"Europe/Berlin", "0001-01-01T00:00:00", utc_ms(1, 1, 1) - (53 * 60 + 28) * 1000},
        LocalCase{"Europe/Berlin", "9999-12-31T23:59:59", utc_ms(9999, 12, 31, 22, 59, 59)},
        // A half-hour change: Lord Howe Island, 02:00 -> 02:30 at +10:30 -> +11:00.
        LocalCase{"Australia/Lord_Howe", "2020-10-04T02:15:00", utc_ms(2020, 10, 3, 15, 15)},
        // Samoa skipped 30 December 2011 entirely: a 24-hour gap has no instant.
        LocalCase{"Pacific/Apia", "2011-12-30T12:00:00", std::nullopt},
        LocalCase{"Pacific/Apia", "2011-12-30T23:30:00", std::nullopt},
        LocalCase{"Pacific/Apia", "2011-12-29T12:00:00", utc_ms(2011, 12, 29, 22)},
        LocalCase{"Pacific/Apia", "2011-12-31T12:00:00", utc_ms(2011, 12, 30, 22)},
        // POSIX rules with a three-hour summer shift: a gap of exactly 180 minutes is bridged,
        // 181 minutes is not. Clocks go from 02:00 to 05:00 (05:01) on 29 March 2020.
        LocalCase{"AAA0BBB-3,M3.5.0/2,M10.5.0/3", "2020-03-29T04:59:00",
                  utc_ms(2020, 3, 29, 1, 59)},
        LocalCase{"AAA0BBB-3:01,M3.5.0/2,M10.5.0/3", "2020-03-29T04:59:00", std::nullopt},
        LocalCase{"AAA0BBB-3:01,M3.5.0/2,M10.5.0/3", "2020-03-29T05:01:00",
                  utc_ms(2020, 3, 29, 2, 0)}));

// The ends of the four-digit year range must still resolve in Berlin, while wall times of 2^60
// either way lie beyond resolution and give nullopt.
TEST(LocalTime, ZoneDataExtremesResolveOrAreAbsent) {
  HostZone zone("Europe/Berlin");
  EXPECT_TRUE(xmp_instant("0000").has_value());
  EXPECT_TRUE(xmp_instant("9999-12-31T23:59:59.999").has_value());
  EXPECT_EQ(local_wall_time_to_utc(int64_t{1} << 60), std::nullopt);
  EXPECT_EQ(local_wall_time_to_utc(-(int64_t{1} << 60)), std::nullopt);
}

} // namespace
} // namespace velt
