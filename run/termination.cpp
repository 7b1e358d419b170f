/*
 * Ends a run in two stages: EXIT throws a ProgramExit from wherever the run stands, and closeRun
 * then does the closing steps for its code. Those steps can themselves throw another ProgramExit,
 * so they are written to be started over.
 */
#include "run/termination.h"

#include <charconv>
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
    // The start lies before midnight when the difference is negative: from 86390 to 5 gives
    // -86385, and a day added makes 15 seconds.
    if (seconds < 0) seconds += kSecondsPerDay;
    return seconds;
}

void closingSteps(Run& run, int code, bool verbose) {
    if (verbose && code >= 2 && code <= 9) STDOUT(run, "! Operation failed!");
    if (verbose && code != 0) STDOUT(run, "+ Exiting at errorlevel " + std::to_string(code));
    // Taken before the pause, so that the wait for a key is not counted.
    const double seconds = runTimeSeconds(run);
    run.levels.logLevel = StatusLevel::Full;
    if (verbose) STDOUT(run, activeLine(seconds));

    if (platform::isValid(run.log.logHandle)) {
        platform::closeFile(run.log.logHandle);
        // Marked invalid so that a second pass does not close the same handle again.
        run.log.logHandle = platform::kInvalidHandle;
    }

    // A terminal left for plain lines shows no screen to wait over.
    if (verbose && !run.settings.noWait && run.closingPause && !run.console.leftTerminal) {
        // The closing lines have to be on the screen before the wait begins.
        platform::flush(run.console, true);
        platform::waitKey(run.keys, run.clock, kClosingPauseSeconds);
    }

    if (run.screen.statusWindow) {
        RMVWINDOW(run.console, run.windows, *run.screen.statusWindow);
        // Forgotten once removed, so that a second pass leaves the window alone.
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

// Two decimals as printf's "%.2f" gives them, without printf's
// floating-point path, which a run would otherwise enter for this line alone.
std::string activeLine(double seconds) {
    char digits[32];
    const std::to_chars_result made =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    // A number too long for the 32 characters is shown as "?"; 3.14159 is shown as 3.14.
    const std::string_view shown =
        made.ec == std::errc{} ? std::string_view(digits, made.ptr) : std::string_view("?");
    return "+ Relaydex active for " + std::string(shown) + " seconds";
}

void EXIT(Run&, int code, bool verbose) {
    throw ProgramExit{code, verbose};
}

int closeRun(Run& run, ProgramExit exit) {
    for (;;) {
        try {
            closingSteps(run, exit.code, exit.verbose);
            return exit.code;
        } catch (const ProgramExit& again) {
            // The later end replaces the earlier one, so its code is the one returned.
            exit = again;
        }
    }
}
