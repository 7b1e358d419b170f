// The system's wall clock in local time and its monotonic clock.

#include <time.h>

#include "platform/clock.h"

namespace platform {
namespace {

LocalTime localNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    time_t seconds = ts.tv_sec;
    tm local{};
    ::localtime_r(&seconds, &local);
    LocalTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    // Hundredths, cut rather than rounded, so the time never reaches the next second.
    long hundredths = ts.tv_nsec / 10'000'000;
    result.secondsOfDay =
        static_cast<double>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) +
        static_cast<double>(hundredths) / 100.0;
    return result;
}

}  // namespace

double systemMonotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Clock systemClock() {
    return Clock{localNow, systemMonotonicSeconds};
}

}  // namespace platform
