#include "run/entry.h"

#include <cstdio>
#include <memory>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "run/error_trap.h"
#include "run/main_sequence.h"
#include "run/run.h"
#include "run/run_settings.h"
#include "run/termination.h"

namespace {

void writeStandardOutput(std::string_view cp437Line) {
    std::string out = platform::cp437ToUtf8Line(cp437Line);
    out += '\n';
    platform::writeToStandardOutput(out);
}

// Puts the terminal back however the run is left.
struct TerminalRestorer {
    bool active = false;
    ~TerminalRestorer() {
        if (active) platform::restoreTerminal();
    }
};

// Asked before the screen is touched, so it reads the same on a terminal.
bool printsVersion(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "--version") return false;
    const std::string line = std::string(kProgramName) + " " + std::string(kVersion) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return true;
}

int runWithTrap(const std::vector<std::string>& args, const RunHooks& hooks, void (*leaveTrap)()) {
    if (printsVersion(args)) return 0;
    // Before anything is opened or written: a closed standard output would
    // otherwise be the next file opened, and an early signal must still end
    // the run through its closing lines.
    platform::ensureStandardDescriptors();
    platform::installSignalKeys();
    platform::ignoreBrokenPipe();
    auto run = std::make_unique<Run>();
    // A terminal too small, of an unknown type or dumb gets plain lines.
    const bool terminal = platform::terminalCanDraw();
    run->console.plainMode = !terminal;
    // Plain from the start stays plain: no flush will ever read a cell.
    run->console.keepsCells = terminal;
    run->console.colorDisplay = !platform::noColorWanted();
    run->console.plainLine = writeStandardOutput;
    run->closingPause = terminal;
    run->keys.inputFd = 0;
    run->keys.terminal = platform::stdinIsTerminal();
    run->onStatusLine = hooks.onStatusLine;
    run->atStart = hooks.atStart;

    TerminalRestorer restorer;
    if (terminal) {
        platform::enterTerminalMode();
        restorer.active = true;
        platform::installResizeSignal();
        // A key wait (the help, the closing pause) redraws after a resize or `fg`.
        run->keys.whileWaiting = [console = &run->console] { platform::flush(*console); };
    }
    try {
        const int code = closeRun(*run, MAIN(*run, args));
        leaveTrap();
        return code;
    } catch (const ProgramExit& exit) {
        const int code = closeRun(*run, exit);
        // The trap's handlers reach the run, which goes away with this function.
        leaveTrap();
        return code;
    }
}

}  // namespace

int runProgram(const std::vector<std::string>& args, const RunHooks& hooks) {
    return runWithTrap(args, hooks, removeErrorTrap);
}

int runProgramAndEnd(const std::vector<std::string>& args) {
    platform::keepHeapForTheRun();
    return runWithTrap(args, {}, disarmErrorTrap);
}
