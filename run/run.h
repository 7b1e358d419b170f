#pragma once
// Everything one run carries: the status context (screen, windows, keys, log,
// levels, clock), settings, process state, the caller record, and the
// environment that tests replace.

#include <functional>
#include <string>

#include "platform/process.h"
#include "records/caller_record.h"
#include "run/run_settings.h"
#include "status/status_context.h"

// The status context is the part of the run that the folders below see.
struct Run : StatusContext {
    RunSettings settings;
    ProcessState process;
    CallerRecord caller;
    std::string historyHeaderBytes;  // 8 bytes from the mailer configuration
    bool closingPause = true;        // only when someone can read the screen
    platform::Environment env = platform::systemEnvironment();
    // Tests only: called as the run starts on its environment.
    std::function<void(Run& run)> atStart;
};
