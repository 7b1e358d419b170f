/*
 * Keeps the log's file name, handle and header date from line to line.
 */
#pragma once

#include <optional>
#include <string>

#include "codecs/timestamps.h"
#include "platform/files.h"

struct LogState {
    std::string fileName;  // empty: no log
    platform::NativeHandle logHandle;
    bool logOpen = false;
    std::optional<Date> logHeaderDate;
};
