// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/clock.h"

#include <cstdlib>

namespace platform {

Clock systemClock() {
    std::abort();
}

double systemMonotonicSeconds() {
    std::abort();
}

}  // namespace platform
