// The Windows clock: the local date and time with hundredths, and the
// performance counter.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

#include "platform/clock.h"

namespace {

double secondsOf(const SYSTEMTIME& t) {
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond + t.wMilliseconds / 1000.0;
}

TEST(WindowsClock, LocalTimeLiesBetweenTwoReadingsOfTheSystem) {
    const platform::Clock clock = platform::systemClock();
    SYSTEMTIME before{};
    SYSTEMTIME after{};
    platform::LocalTime now;
    // A reading across midnight is taken again.
    for (int tries = 0; tries < 3; ++tries) {
        ::GetLocalTime(&before);
        now = clock.now();
        ::GetLocalTime(&after);
        if (before.wDay == after.wDay) break;
    }
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    // Hundredths are cut, not rounded: never ahead of the system's own time.
    EXPECT_GE(now.secondsOfDay, std::floor(secondsOf(before) * 100) / 100 - 1e-9);
    EXPECT_LE(now.secondsOfDay, secondsOf(after) + 1e-9);
    const double hundredths = now.secondsOfDay * 100;
    EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6) << "whole hundredths only";
    EXPECT_LT(now.secondsOfDay, 86400.0);
}

TEST(WindowsClock, MonotonicSecondsNeverGoBack) {
    const platform::Clock clock = platform::systemClock();
    double last = clock.monotonicSeconds();
    EXPECT_GT(last, 0.0);
    for (int i = 0; i < 1000; ++i) {
        const double next = platform::systemMonotonicSeconds();
        ASSERT_GE(next, last);
        last = next;
    }
}

}  // namespace
