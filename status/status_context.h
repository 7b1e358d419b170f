#pragma once
// What a status line needs, and all that the folders below the run get of it:
// the screen and its windows, the key buffer, the log, the levels, the clock
// and what the run remembers of its names. The run is one of these with its
// settings around it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "status/log_state.h"
#include "status/status_level.h"
#include "status/windows.h"

// Which lines are shown and which are logged.
struct StatusLevels {
    StatusLevel displayLevel = StatusLevel::Infos;
    StatusLevel logLevel = StatusLevel::Infos;
};

// The colours the status lines go back to and the window they are written in.
struct StatusScreen {
    bool colorScreen = true;
    std::string savedColor;
    std::optional<int> statusWindow;
};

// The latest progress update of a scan that no flush has drawn yet.
struct PendingProgress {
    int handle = 0;
    std::string_view title;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

struct StatusContext {
    platform::Console console;
    WindowTable windows;
    platform::KeyBuffer keys;
    LogState log;
    StatusLevels levels;
    StatusScreen screen;
    bool abortInProgress = false;
    platform::Clock clock = platform::systemClock();
    platform::FileIo io;
    platform::NameResolver names;
    PendingProgress pendingProgress;
    // Tests only: told of every status line once it is shown and logged.
    std::function<void(std::string_view line)> onStatusLine;
};
