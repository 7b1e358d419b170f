/*
 * Takes a run from start-up to its exit code. MAIN saves the screen state and start times, arms
 * the error trap, answers a help request, then reads the command line and leaves the rest to
 * continueMain.
 */
#include "run/main_sequence.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/dos_path_text.h"
#include "platform/process.h"
#include "run/banner.h"
#include "run/command_line.h"
#include "run/error_trap.h"
#include "run/os_text.h"
#include "run/run.h"
#include "run/run_sequence.h"
#include "run/termination.h"
#include "status/status_line.h"
#include "status/windows.h"

namespace {

// Dates are always built explicitly as dd.mm.yyyy and texts compared whole,
// and the cancel keys are off once the terminal is in raw mode (runProgram),
// so the first two start-up steps need nothing here.
void rememberScreen(Run& run) {
    platform::Console& con = run.console;
    run.screen.colorScreen = con.colorDisplay;
    run.screen.savedColor = con.colorSetting;
    run.process.savedCursor = con.cursorShape;
    run.process.savedCursorVisible = con.cursorVisible;
    // Hidden only after its state has been saved above.
    con.cursorVisible = false;
}

bool asksForHelp(const std::string& argument) {
    return argument == "/?" || argument == "?" || argument == "--help" || argument == "-h";
}

}  // namespace

ProgramExit MAIN(Run& run, const std::vector<std::string>& args) {
    rememberScreen(run);
    run.process.STARTTIME = run.clock.now().secondsOfDay;
    run.process.startMonotonic = run.clock.monotonicSeconds();
    run.process.programDir = PREPPATH(CMDPATH());
    // The trap keeps a pointer to run, so run must outlive it.
    installErrorTrap(run);
    // Arguments beyond kMaxArguments are dropped here without a message.
    const std::size_t count = std::min<std::size_t>(args.size(), kMaxArguments);

    IDENTIFY(run);
    // Only the first argument can ask for help, and it is answered before the status window is
    // added.
    if (count > 0 && asksForHelp(args[0])) {
        USAGE(run);
        EXIT(run, 0, false);
    }

    run.screen.statusWindow = ADDWINDOW(run.console, run.windows, 0, 4, 79, 24,
                                        run.screen.colorScreen, "Relaydex status output");

    for (std::size_t i = 0; i < count; ++i) run.settings.cmdArgs[i] = args[i];
    // A true result ends the run with code 5.
    if (readCommandLine(run)) EXIT(run, 5, true);

    setOsText(run.process, platform::hostVersion());
    STDOUT(run, "+ Using: " + run.process.osName);

    return ProgramExit{continueMain(run), true};
}
