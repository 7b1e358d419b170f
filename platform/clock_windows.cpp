// The system's wall clock in local time and its performance counter.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

LocalTime localNow() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    LocalTime result;
    result.year = local.wYear;
    result.month = local.wMonth;
    result.day = local.wDay;
    // Hundredths, cut rather than rounded, so the time never reaches the next second.
    const int hundredths = local.wMilliseconds / 10;
    result.secondsOfDay =
        static_cast<double>(local.wHour * 3600 + local.wMinute * 60 + local.wSecond) +
        static_cast<double>(hundredths) / 100.0;
    return result;
}

double counterFrequency() {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
}

}  // namespace

double systemMonotonicSeconds() {
    static const double frequency = counterFrequency();
    LARGE_INTEGER count{};
    ::QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / frequency;
}

Clock systemClock() {
    return Clock{localNow, systemMonotonicSeconds};
}

}  // namespace platform
