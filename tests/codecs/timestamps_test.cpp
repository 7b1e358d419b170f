/*
 * Compares date, stamp and text conversions with tables of known results. A stamp counts seconds
 * from 1 January 1970 in 32 unsigned bits, so the last one falls on 7 February 2106 at second
 * 23295 of the day. Packing and unpacking are tested apart by tables and then together by a walk
 * over the days, which takes its calendar from a helper here and not from the code under test. The
 * number formatter is likewise held against a second implementation built on printf. The remaining
 * tables cover date texts, durations, weekdays and the time between two stamps.
 */
#include "codecs/timestamps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string describe(Date d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// The next calendar day, by month lengths alone.
Date nextDay(Date d) {
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    // Indexed by month - 1, so the month must be 1 to 12. February follows the Gregorian rule:
    // 2000 divides by 400 and gets 29 days, 2100 divides by 100 but not by 400 and gets 28, so 28
    // February 2100 steps to 1 March.
    const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.day < lengths[d.month - 1]) return {d.year, d.month, d.day + 1};
    if (d.month < 12) return {d.year, d.month + 1, 1};
    return {d.year + 1, 1, 1};
}

TEST(Packunix, GivesTheStampsOfKnownDates) {
    struct Case {
        Date date;
        std::uint32_t seconds;
        std::uint32_t expected;
    };
    // Rows sit on both sides of the edges. 19 January 2038 at 11647 seconds (03:14:07) gives
    // 2147483647, the largest signed 32-bit value, and 7 February 2106 at 23295 gives 49710 *
    // 86400 + 23295 = 4294967295, the largest unsigned one.
    const std::vector<Case> cases = {
        {{1970, 1, 1}, 0, 0u},
        {{1970, 1, 1}, 86399, 86399u},
        {{1970, 1, 2}, 0, 86400u},
        {{2000, 3, 1}, 0, 951868800u},
        {{2001, 3, 1}, 0, 983404800u},
        {{2000, 2, 29}, 0, 951782400u},
        {{1999, 12, 31}, 86399, 946684799u},
        {{2000, 1, 1}, 86399, 946771199u},
        {{2030, 12, 31}, 86399, 1924991999u},
        {{2031, 1, 1}, 0, 1924992000u},
        {{2038, 1, 19}, 11647, 2147483647u},
        {{2100, 2, 28}, 0, 4107456000u},
        {{2100, 3, 1}, 0, 4107542400u},
        {{2106, 2, 7}, 23295, 4294967295u},
        // Seconds are added as given, even past one day.
        {{1970, 1, 1}, 86400, 86400u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.date) + " +" + std::to_string(c.seconds));
        EXPECT_EQ(PACKUNIX(c.date, c.seconds), c.expected);
    }
}

TEST(Packunix, MatchesTheYearTableOf1970To2030) {
    // Entries of the year table: days before 1 January of the year.
    struct Case {
        int year;
        std::uint32_t days;
    };
    // 1973 is the first year to show a leap day: 3 * 365 + 1 = 1096, as 1972 had 366 days. 2000 is
    // a leap year too, hence the step of 366 from 10957 to 11323.
    const std::vector<Case> cases = {{1970, 0},     {1971, 365},   {1972, 730},  {1973, 1096},
                                     {1974, 1461},  {1980, 3652},  {1997, 9862}, {2000, 10957},
                                     {2001, 11323}, {2029, 21550}, {2030, 21915}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(PACKUNIX({c.year, 1, 1}, 0), c.days * 86400u);
    }
}

TEST(Packunix, HasNoStampOutsideThe32BitRangeOrForNoDate) {
    struct Case {
        const char* name;
        Date date;
        std::uint32_t seconds;
    };
    // Several rows would yield a believable stamp if the sum wrapped at 32 bits. 31 December 1969
    // at 86399 is -1, which wraps to 4294967295. 6 February 2106 has a stamp of its own,
    // 4294857600, but with 0xFFFFFFFF added it would wrap to 4294857599. The result must be empty
    // instead.
    const std::vector<Case> cases = {
        {"last day before 1970", {1969, 12, 31}, 86399},
        {"long before 1970", {1900, 1, 1}, 0},
        {"one second past the last stamp", {2106, 2, 7}, 23296},
        {"day after the last stamp", {2106, 2, 8}, 0},
        {"year far beyond", {9999, 12, 31}, 0},
        {"seconds push past the last stamp", {2106, 2, 6}, 0xFFFFFFFFu},
        {"month 0", {2000, 0, 1}, 0},
        {"month 13", {2000, 13, 1}, 0},
        {"day 0", {2000, 1, 0}, 0},
        {"30 February", {2000, 2, 30}, 0},
        {"29 February of a common year", {2001, 2, 29}, 0},
        {"29 February 2100 is no date", {2100, 2, 29}, 0},
        {"31 April", {2000, 4, 31}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PACKUNIX(c.date, c.seconds), std::nullopt);
    }
}

TEST(Unpackunix, SplitsStampsIntoDateAndSecondsOfTheDay) {
    struct Case {
        std::uint32_t stamp;
        Date date;
        std::uint32_t seconds;
    };
    const std::vector<Case> cases = {
        {0u, {1970, 1, 1}, 0},
        {86399u, {1970, 1, 1}, 86399},
        {86400u, {1970, 1, 2}, 0},
        {951782400u, {2000, 2, 29}, 0},
        {946771199u, {2000, 1, 1}, 86399},
        {946684799u, {1999, 12, 31}, 86399},
        {1924991999u, {2030, 12, 31}, 86399},
        {1924992000u, {2031, 1, 1}, 0},
        {4107456000u + 86399u, {2100, 2, 28}, 86399},
        {4107542400u, {2100, 3, 1}, 0},
        {4294967295u, {2106, 2, 7}, 23295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Starts outside 0 to 86399, so a call that left its output argument alone would fail the
        // check on seconds. The call has to come first, since it fills the variable.
        std::uint32_t seconds = 12345678;
        EXPECT_EQ(UNPACKUNIX(c.stamp, seconds), c.date);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(Timestamps, EveryDayOfThe32BitRangeRoundTrips) {
    Date day{1970, 1, 1};
    std::uint64_t dayIndex = 0;
    // The index is 64 bits wide so that the product can pass the limit without wrapping; in 32
    // bits the condition would hold for good. The last index to enter is 49710, as 49711 * 86400 =
    // 4295030400 is beyond 4294967295.
    for (; dayIndex * 86400 <= 0xFFFFFFFFull; ++dayIndex, day = nextDay(day)) {
        // The final day is cut short: 4294967295 - 49710 * 86400 = 23295, while earlier days get
        // the full 86399.
        const std::uint64_t lastSecond =
            std::min<std::uint64_t>(86399, 0xFFFFFFFFull - dayIndex * 86400);
        // First, middle and last second: 0, 43199 and 86399 on a full day, 0, 11647 and 23295 on
        // the last.
        for (const std::uint64_t secondOfDay : {std::uint64_t{0}, lastSecond / 2, lastSecond}) {
            const std::uint32_t seconds = static_cast<std::uint32_t>(secondOfDay);
            const std::optional<std::uint32_t> stamp = PACKUNIX(day, seconds);
            // The expected stamp comes from the day counter alone, so it does not lean on
            // UNPACKUNIX. ASSERT leaves the test when the optional is empty, before the lines
            // below dereference it.
            ASSERT_EQ(stamp, dayIndex * 86400 + secondOfDay) << describe(day);
            std::uint32_t back = 0;
            ASSERT_EQ(UNPACKUNIX(*stamp, back), day) << *stamp;
            ASSERT_EQ(back, seconds) << *stamp;
        }
    }
    // The walk ends on the day after 7 February 2106, which has no stamp.
    EXPECT_EQ(day, (Date{2106, 2, 8}));
    EXPECT_EQ(PACKUNIX(day, 0), std::nullopt);
}

TEST(Time2str, WritesDayMonthNameAndTwoDigitYear) {
    struct Case {
        Date date;
        std::optional<std::string_view> clock;
        std::string expected;
    };
    // The day is padded with a space, not a zero, and the year is its last two digits, so 2106
    // reads 06. A clock text is appended after a comma as it was given, without seconds in 23:59,
    // while nullopt adds neither comma nor text. A month outside 1 to 12 shows as asterisks and
    // does not fail.
    const std::vector<Case> cases = {
        {{1997, 1, 5}, std::nullopt, " 5-Jan-97"},
        {{1997, 1, 5}, "09:05:00", " 5-Jan-97, 09:05:00"},
        {{2000, 1, 1}, std::nullopt, " 1-Jan-00"},
        {{2005, 12, 31}, std::nullopt, "31-Dec-05"},
        {{2031, 6, 15}, "23:59", "15-Jun-31, 23:59"},
        {{2106, 2, 7}, "", " 7-Feb-06, "},
        {{1999, 13, 1}, std::nullopt, " 1-***-99"},
        {{1999, 0, 1}, std::nullopt, " 1-***-99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TIME2STR(c.date, c.clock), c.expected);
    }
}

TEST(Time2str, NamesEveryMonth) {
    const char* expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        EXPECT_EQ(TIME2STR({1998, month, 10}), std::string("10-") + expected[month - 1] + "-98");
    }
}

TEST(Secs2str, WritesClockTimesAndLongDurations) {
    struct Case {
        std::uint64_t seconds;
        std::string expected;
    };
    // The form changes at 100 hours: 359999 still fits 99:59:59, and 360000 becomes 4 days and 4
    // hours. The long form drops the seconds, so 360059 reads the same as 360000. At 8640000, 100
    // days, the day count no longer fits two digits and turns into asterisks while the hours stay.
    const std::vector<Case> cases = {
        {0, "00:00:00"},       {59, "00:00:59"},     {60, "00:01:00"},     {3599, "00:59:59"},
        {3600, "01:00:00"},    {32700, "09:05:00"},  {86399, "23:59:59"},  {86400, "24:00:00"},
        {359999, "99:59:59"},  {360000, "04d04:00"}, {360059, "04d04:00"}, {8639999, "99d23:59"},
        {8640000, "**d00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SECS2STR(c.seconds), c.expected);
    }
}

TEST(Strzero, PadsWithZerosAndShowsAsterisksWhenTooWide) {
    struct Case {
        double number;
        int width;
        int decimals;
        std::string expected;
    };
    // The width covers sign and decimal point as well: 123.456 with 2 decimals needs the six
    // characters of 123.46 and overflows a width of 5. Halves round away from zero, so 2.5 gives
    // 003 and -2.5 gives -003.
    const std::vector<Case> cases = {
        {1, 3, 0, "001"},
        {7, 2, 0, "07"},
        {255, 3, 0, "255"},
        {1000, 3, 0, "***"},
        {0, 2, 0, "00"},
        {-5, 4, 0, "-005"},
        {-999, 4, 0, "-999"},
        {-1000, 4, 0, "****"},
        {-5, 2, 0, "-5"},
        {-5, 1, 0, "*"},
        {2.5, 3, 0, "003"},
        {-2.5, 4, 0, "-003"},
        {2.4, 3, 0, "002"},
        {3.14159, 6, 2, "003.14"},
        {-3.14159, 6, 2, "-03.14"},
        {0.5, 4, 2, "0.50"},
        {0.05, 5, 1, "000.1"},
        {123.456, 5, 2, "*****"},
        {4294967295.0, 10, 0, "4294967295"},
        {1e300, 8, 0, "********"},
        {5, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " width " + std::to_string(c.width));
        EXPECT_EQ(STRZERO(c.number, c.width, c.decimals), c.expected);
    }
}

// The text as printf and pow make it, the way the number texts were first
// written: the model of the whole-number short cut.
std::string strzeroByPrintf(double number, int width, int decimals) {
    // Has to precede the cast below, where a negative width would become a huge size.
    if (width <= 0) return {};
    const std::string stars(static_cast<std::size_t>(width), '*');
    if (!std::isfinite(number)) return stars;
    if (decimals < 0) decimals = 0;
    // Rounds in units of the last decimal, halves away from zero: 0.05 with 1 decimal becomes 0.5
    // and then 1. A large number can overflow to infinity in the multiplication, hence the second
    // finiteness test.
    const double scaled = std::round(number * std::pow(10.0, decimals));
    if (!std::isfinite(scaled)) return stars;
    // The largest double has 309 digits before the point, so every finite value fits with its
    // terminator.
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(scaled));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return stars;
    std::string digits(buffer, static_cast<std::size_t>(length));
    if (decimals > 0) {
        const std::size_t places = static_cast<std::size_t>(decimals);
        // Guarantees a digit before the point. A scaled 1 with 1 decimal is the text 1, gets one
        // zero to become 01, and the point then makes it 0.1.
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    // Taken from the rounded value, so -0.04 with 1 decimal, which rounds to minus zero, carries
    // no sign.
    const bool negative = scaled < 0;
    const std::size_t needed = digits.size() + (negative ? 1 : 0);
    if (needed > static_cast<std::size_t>(width)) return stars;
    // The padding goes in before the sign so that the zeros end up between sign and digits: -5 in
    // width 4 needs 2 characters, gets two zeros, reads 005 and then -005.
    std::string text(static_cast<std::size_t>(width) - needed, '0');
    text += digits;
    if (negative) text.insert(0, 1, '-');
    return text;
}

TEST(Strzero, AgreesWithPrintfOnRandomNumbersOfEveryMagnitude) {
    // A fixed seed repeats the same generator sequence on every run, so a failing case comes back.
    std::mt19937_64 random(1997);
    // Powers from 10^309 up overflow a double, so infinite numbers are drawn as well and must come
    // out as asterisks. The ranges below add a negative decimal count, which counts as 0, and
    // width 0, which gives no text.
    std::uniform_int_distribution<int> magnitude(-8, 330);
    std::uniform_int_distribution<int> decimals(-1, 25);
    std::uniform_int_distribution<int> width(0, 40);
    for (int i = 0; i < 3000; ++i) {
        // Whole numbers, halves and any fraction, small to beyond 2^64 and the largest.
        const double mantissa = std::uniform_real_distribution<double>(-10, 10)(random);
        double number = mantissa * std::pow(10.0, magnitude(random));
        if (i % 3 == 0) number = std::trunc(number);
        if (i % 7 == 0) number = std::trunc(number) + 0.5;
        // Comes last and so wins when several of the divisors fit, as for i = 33. The exponents
        // run from 60 to 67, on both sides of the 64-bit integer limit.
        if (i % 11 == 0) number = std::ldexp(1.0, 60 + i % 8) - (i % 5);
        const int w = width(random);
        const int d = decimals(random);
        // Hexadecimal floating point prints the double exactly, so a failing number can be copied
        // into a table row without rounding.
        SCOPED_TRACE(testing::Message() << std::hexfloat << number << " " << w << " " << d);
        ASSERT_EQ(STRZERO(number, w, d), strzeroByPrintf(number, w, d));
    }
}

TEST(Calendar, DayOfWeekCountsFromSunday) {
    struct Case {
        Date date;
        int expected;
        std::string_view name;
    };
    const std::vector<Case> cases = {
        {{1970, 1, 1}, 5, "Thu"},  {{1997, 4, 21}, 2, "Mon"}, {{1997, 4, 27}, 1, "Sun"},
        {{2000, 2, 29}, 3, "Tue"}, {{2024, 3, 2}, 7, "Sat"},  {{2100, 3, 1}, 2, "Mon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.date));
        // ASSERT, as the next line uses the result minus 1 as an index: Sunday is 1 and Saturday
        // 7, while the names start at 0.
        ASSERT_EQ(dayOfWeek(c.date), c.expected);
        EXPECT_EQ(dayNames[static_cast<std::size_t>(dayOfWeek(c.date) - 1)], c.name);
    }
}

TEST(Calendar, PreviousDayCrossesMonthsYearsAndLeapDays) {
    struct Case {
        Date date;
        Date expected;
    };
    // Works on dates, not stamps, so 1 January 1970 still has a day before it although that day
    // cannot be packed.
    const std::vector<Case> cases = {
        {{1997, 4, 21}, {1997, 4, 20}}, {{1997, 5, 1}, {1997, 4, 30}},
        {{2000, 1, 1}, {1999, 12, 31}}, {{2000, 3, 1}, {2000, 2, 29}},
        {{2001, 3, 1}, {2001, 2, 28}},  {{2100, 3, 1}, {2100, 2, 28}},
        {{1970, 1, 1}, {1969, 12, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.date));
        EXPECT_EQ(previousDay(c.date), c.expected);
    }
}

}  // namespace

TEST(SecondsOnline, CountsClockTimesOnlyAndWrapsOverMidnight) {
    const std::uint32_t day = 86400;
    struct Case {
        const char* name;
        std::uint32_t login;
        std::uint32_t logout;
        std::uint32_t seconds;
    };
    // Just the time of day counts. Over midnight, 86370 to 45 is 30 + 45 = 75 seconds. A logout at
    // 7200 - 3600 = 3600 seconds before the login wraps to 86400 - 3600 = 82800, even with both
    // stamps on the same day. Exactly one day apart gives 0.
    const Case cases[] = {
        {"same minute", 10 * day + 3600, 10 * day + 3630, 30},
        {"over midnight", 10 * day + 86370, 11 * day + 45, 75},
        {"logout before login on the clock", 10 * day + 7200, 10 * day + 3600, 82800},
        {"a whole day counts as nothing", 10 * day + 100, 11 * day + 100, 0},
        {"last stamp", 4294967295u - 10, 4294967295u, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(secondsOnline(c.login, c.logout), c.seconds);
    }
}
