/*
 * Converts between calendar dates and 32-bit second counts, and writes dates, durations and
 * numbers as text. Date arithmetic runs through a count of days from 1 January 1970: daysFromCivil
 * and civilFromDays are each other's inverse, and packing, unpacking, weekday and previous day are
 * built on them. PACKUNIX alone checks that a date exists; the other functions take it as given.
 * STRZERO supplies the zero-filled parts of SECS2STR.
 */
#include "codecs/timestamps.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "codecs/text.h"

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Gregorian throughout: it matches the every-fourth-year rule from 1901 to
// 2099 and keeps stamps right up to the 32-bit limit in 2106.
constexpr bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; PACKUNIX checks it before calling.
constexpr int daysInMonth(std::int64_t year, int month) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Days from 1 January 1970 to the given date (negative before it).
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day at the very end of a year, so it
    // shifts no later month.
    year -= month <= 2 ? 1 : 0;
    // Eras are blocks of 400 years, 146097 days each. Subtracting 399 first makes the division
    // round down for negative years too.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0 the formula gives the days before each month: April is 1, and (153 +
    // 2) / 5 = 31.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr Date civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that dividing by 365 cannot run into the next year. For 29
    // February 2000 dayOfEra is 146096, the last of its era: (146096 - 100 + 4 - 1) / 365 = 399,
    // where without the final 1 it would be 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return Date{static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1)};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2031, 1, 1) == 22280);
static_assert(civilFromDays(11016) == Date{2000, 2, 29});

// The last two digits of `value`, with a leading zero: "97" of 1997.
std::string lastTwoDigits(std::int64_t value) {
    char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                    '\0'};
    return text;
}

}  // namespace

std::optional<std::uint32_t> PACKUNIX(Date date, std::uint32_t seconds) {
    // A coarse bound only: most of 2106 lies past the 32-bit limit, which the test on the finished
    // stamp settles.
    if (date.year < 1970 || date.year > 2106) return std::nullopt;
    if (date.month < 1 || date.month > 12) return std::nullopt;
    if (date.day < 1 || date.day > daysInMonth(date.year, date.month)) return std::nullopt;
    // Summed in 64 bits so that an overflow can be seen. The seconds are not held to one day; a
    // larger count simply runs into later days.
    const std::int64_t stamp =
        daysFromCivil(date.year, date.month, date.day) * secondsPerDay + seconds;
    if (stamp > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(stamp);
}

Date UNPACKUNIX(std::uint32_t stamp, std::uint32_t& seconds) {
    // Stamp 86405 gives 5 seconds and day 1, which is 2 January 1970.
    seconds = stamp % 86400u;
    return civilFromDays(stamp / 86400u);
}

std::string TIME2STR(Date date, std::optional<std::string_view> clock) {
    // A damaged month shows as such instead of indexing past the table.
    const std::string_view month =
        date.month >= 1 && date.month <= 12 ? monthNames[date.month - 1] : "***";
    std::string text = fixedWidth(date.day, 2);
    text += '-';
    text += month;
    text += '-';
    // The second remainder keeps a negative year from producing characters below '0': -3 becomes
    // 97.
    text += lastTwoDigits(((date.year % 100) + 100) % 100);
    if (clock) {
        text += ", ";
        text += *clock;
    }
    return text;
}

std::string SECS2STR(std::uint64_t seconds) {
    std::uint64_t hours = seconds / 3600;
    std::uint64_t days = 0;
    // 360000 seconds are 100 hours, so they split into 4 days and 4 hours; 99 hours still print as
    // hours.
    if (hours > 99) {
        days = seconds / 86400;
        hours = (seconds - days * 86400) / 3600;
    }
    const std::uint64_t rest = seconds - days * 86400 - hours * 3600;
    const std::uint64_t minutes = rest / 60;
    std::string text = STRZERO(static_cast<double>(hours), 2) + ":" +
                       STRZERO(static_cast<double>(minutes), 2) + ":" +
                       STRZERO(static_cast<double>(rest - minutes * 60), 2);
    // Cutting to eight characters drops the seconds: "04d04:00:00" becomes "04d04:00".
    if (days > 0) text = (STRZERO(static_cast<double>(days), 2) + "d" + text).substr(0, 8);
    return text;
}

namespace {

// The powers of ten a double holds exactly, as pow gives them.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The power must not be negative, as it indexes the table; STRZERO raises negative decimals to 0
// first.
double tenTo(int power) {
    if (power < static_cast<int>(std::size(kExactPowersOfTen))) return kExactPowersOfTen[power];
    return std::pow(10.0, power);
}

// The digits of a whole number of at least zero, as "%.0f" prints them:
// below 2^64 it converts exactly and is printed as an integer.
std::optional<std::string> wholeDigits(double whole) {
    // The bound is 2 to the 64th; converting a larger double to the integer type would be
    // undefined.
    if (whole < 18446744073709551616.0) return std::to_string(static_cast<std::uint64_t>(whole));
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string STRZERO(double number, int width, int decimals) {
    if (width <= 0) return {};
    const std::string stars(static_cast<std::size_t>(width), '*');
    if (!std::isfinite(number)) return stars;
    if (decimals < 0) decimals = 0;
    // Halves round away from zero, as number texts always have here.
    const double scaled = std::round(number * tenTo(decimals));
    // Scaling can overflow even when the number itself is finite.
    if (!std::isfinite(scaled)) return stars;
    std::optional<std::string> whole = wholeDigits(std::fabs(scaled));
    if (!whole) return stars;
    std::string& digits = *whole;
    if (decimals > 0) {
        const std::size_t places = static_cast<std::size_t>(decimals);
        // Ensures a digit before the point: 0.05 with two decimals scales to "5", is filled to
        // "005" and becomes "0.05".
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    // The sign is taken after rounding, so -0.4 without decimals prints as zero with no minus.
    const bool negative = scaled < 0;
    const std::size_t needed = digits.size() + (negative ? 1 : 0);
    if (needed > static_cast<std::size_t>(width)) return stars;
    std::string text(static_cast<std::size_t>(width) - needed, '0');
    text += digits;
    // The minus goes before the filling zeros: -5 in width 4 is "-005".
    if (negative) text.insert(0, 1, '-');
    return text;
}

int dayOfWeek(Date date) {
    const std::int64_t days = daysFromCivil(date.year, date.month, date.day);
    // 1 January 1970 was a Thursday (5).
    return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}

// Going through the day count carries over month and year ends: 1 March 2000 gives 29 February
// 2000.
Date previousDay(Date date) {
    return civilFromDays(daysFromCivil(date.year, date.month, date.day) - 1);
}

// The dates are ignored, so whole days in a longer call are lost. Login at 86390 and logout at 20
// seconds of the day give 30.
std::uint32_t secondsOnline(std::uint32_t loginStamp, std::uint32_t logoutStamp) {
    const std::uint32_t login = loginStamp % 86400;
    const std::uint32_t logout = logoutStamp % 86400;
    return logout >= login ? logout - login : logout + 86400 - login;
}
