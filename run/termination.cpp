#include "run/termination.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "run/run.h"
#include "status/status_level.h"
#include "status/status_line.h"
#include "status/windows.h"

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kClosingPauseSeconds = 5;

double runTimeSeconds(Run& run) {
    double seconds = run.clock.now().secondsOfDay - run.process.STARTTIME;
    if (seconds < 0) seconds += kSecondsPerDay;
    return seconds;
}

std::string activeLine(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "+ Relaydex active for %.2f seconds", seconds);
    return text;
}

void closingSteps(Run& run, int code, bool verbose) {
    if (verbose && code >= 2 && code <= 9) STDOUT(run, "! Operation failed!");
    if (verbose && code != 0) STDOUT(run, "+ Exiting at errorlevel " + std::to_string(code));
    const double seconds = runTimeSeconds(run);
    run.levels.logLevel = StatusLevel::Full;
    if (verbose) STDOUT(run, activeLine(seconds));

    if (platform::isValid(run.log.logHandle)) {
        platform::closeFile(run.log.logHandle);
        run.log.logHandle = platform::kInvalidHandle;
    }

    // A terminal left for plain lines shows no screen to wait over.
    if (verbose && !run.settings.noWait && run.closingPause && !run.console.leftTerminal) {
        platform::flush(run.console, true);
        platform::waitKey(run.keys, run.clock, kClosingPauseSeconds);
    }

    if (run.screen.statusWindow) {
        RMVWINDOW(run.console, run.windows, *run.screen.statusWindow);
        run.screen.statusWindow.reset();
    }

    if (!run.screen.savedColor.empty()) platform::setColor(run.console, run.screen.savedColor);
    run.console.cursorShape = run.process.savedCursor;
    run.console.cursorVisible = run.process.savedCursorVisible;

    // The command prompt comes back on the first row below the banner.
    platform::moveCursor(run.console, 4, 0);
    platform::writeAt(run.console, 4, 0, " ");
    platform::flush(run.console, true);
}

}  // namespace

void EXIT(Run&, int code, bool verbose) {
    throw ProgramExit{code, verbose};
}

int closeRun(Run& run, ProgramExit exit) {
    for (;;) {
        try {
            closingSteps(run, exit.code, exit.verbose);
            return exit.code;
        } catch (const ProgramExit& again) {
            exit = again;
        }
    }
}
