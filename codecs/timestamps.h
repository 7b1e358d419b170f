#pragma once
// Local time stamps (seconds since 1 January 1970 on the local wall clock)
// and the date, clock-time and number texts built from them.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Date {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    friend auto operator<=>(const Date&, const Date&) = default;
};

inline constexpr std::array<std::string_view, 12> monthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Index 0 is Sunday.
inline constexpr std::array<std::string_view, 7> dayNames = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};

// Gregorian calendar up to the last 32-bit stamp (7 February 2106, 06:28:15).
// Absent for a date before 1970, a day not in the calendar (30 February) or a
// stamp that does not fit 32 bits.
std::optional<std::uint32_t> PACKUNIX(Date date, std::uint32_t seconds);
// The date of `stamp`; its seconds since midnight go to `seconds`.
Date UNPACKUNIX(std::uint32_t stamp, std::uint32_t& seconds);
// " 5-Jan-97", with ", " and `clock` appended when given.
std::string TIME2STR(Date date, std::optional<std::string_view> clock = std::nullopt);
// hh:mm:ss, or ddDhh:mm from 100 hours on.
std::string SECS2STR(std::uint64_t seconds);
// Right-aligned in `width` with leading zeros; asterisks when it does not fit.
std::string STRZERO(double number, int width, int decimals = 0);

// Length of a call from its clock times alone: logout's seconds of the day
// minus login's, a day added when negative (a call over midnight).
std::uint32_t secondsOnline(std::uint32_t loginStamp, std::uint32_t logoutStamp);

// 1 = Sunday ... 7 = Saturday.
int dayOfWeek(Date date);
Date previousDay(Date date);
