#pragma once
// Everything one run carries: settings, process state, the screen and its
// window table, the key buffer, the log, the caller record, and the platform
// services (clock, environment) that tests replace.

#include <functional>
#include <string>

#include "bbsdata/caller_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "run/run_settings.h"
#include "status/log_state.h"
#include "status/windows.h"

struct Run {
    RunSettings settings;
    ProcessState process;
    platform::Console console;
    WindowTable windows;
    platform::KeyBuffer keys;
    LogState log;
    bool abortInProgress = false;
    CallerRecord caller;
    std::string historyHeaderBytes;  // 8 bytes from the mailer configuration
    bool closingPause = true;        // only when someone can read the screen
    // Run by a writer the moment its entry is on disk, before any further
    // status line can end the run: commits the info file with the entry.
    std::function<void()> afterEntry;
    platform::Clock clock = platform::systemClock();
    platform::Environment env = platform::systemEnvironment();
};
