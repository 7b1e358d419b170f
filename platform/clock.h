#pragma once
// Local wall clock and a monotonic clock, replaceable by fakes in tests.

#include <functional>

namespace platform {

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    double secondsOfDay = 0;  // with hundredths
};

struct Clock {
    std::function<LocalTime()> now;
    std::function<double()> monotonicSeconds;
};

Clock systemClock();
// The system's monotonic clock in seconds, as systemClock().monotonicSeconds gives it.
double systemMonotonicSeconds();

}  // namespace platform
