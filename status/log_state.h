#pragma once

#include <optional>

#include "codecs/timestamps.h"

struct LogState {
    int logHandle = -1;
    bool logOpen = false;
    std::optional<Date> logHeaderDate;
};
