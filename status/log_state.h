#pragma once

#include <optional>
#include <string>

#include "codecs/timestamps.h"

struct LogState {
    std::string fileName;  // empty: no log
    int logHandle = -1;
    bool logOpen = false;
    std::optional<Date> logHeaderDate;
};
