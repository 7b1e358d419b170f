/*
 * Checks the system clock against the C library's local time, and its monotonic seconds against
 * their own earlier readings.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <ctime>

namespace {

tm localCalendar() {
    const time_t now = ::time(nullptr);
    // Returns a copy, because localtime reuses one static buffer and a later call would overwrite
    // the first reading.
    return *std::localtime(&now);
}

int secondsOfDay(const tm& t) {
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

bool sameDay(const tm& t, const platform::LocalTime& local) {
    return t.tm_year + 1900 == local.year && t.tm_mon + 1 == local.month && t.tm_mday == local.day;
}

TEST(SystemClock, NowIsTheLocalDateAndTimeOfDay) {
    platform::Clock clock = platform::systemClock();
    // The clock is read between two library readings, so its time must lie between them. Across
    // midnight the seconds start again at 0 and the comparison would fail, hence the skip.
    tm before = localCalendar();
    platform::LocalTime now = clock.now();
    tm after = localCalendar();
    if (before.tm_mday != after.tm_mday) GTEST_SKIP() << "crossed midnight while reading";

    EXPECT_TRUE(sameDay(before, now)) << now.year << "-" << now.month << "-" << now.day;
    EXPECT_GE(now.secondsOfDay, secondsOfDay(before));
    // The library gives whole seconds and the clock fractions: 10.99 is right when the later
    // reading says 10.
    EXPECT_LT(now.secondsOfDay, secondsOfDay(after) + 1);
}

TEST(SystemClock, TimeOfDayCarriesWholeHundredths) {
    platform::Clock clock = platform::systemClock();
    for (int i = 0; i < 20; ++i) {
        double seconds = clock.now().secondsOfDay;
        SCOPED_TRACE(seconds);
        ASSERT_GE(seconds, 0.0);
        ASSERT_LT(seconds, 86400.0);
        double hundredths = seconds * 100;
        // The tolerance covers binary rounding, as most hundredths have no exact double.
        EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6);
    }
}

TEST(SystemClock, MonotonicSecondsNeverGoBack) {
    platform::Clock clock = platform::systemClock();
    double previous = clock.monotonicSeconds();
    EXPECT_GT(previous, 0.0);
    for (int i = 0; i < 1000; ++i) {
        double next = clock.monotonicSeconds();
        ASSERT_GE(next, previous);
        previous = next;
    }
}

}  // namespace
