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
#include "run/termination.h"

namespace {

void writeStandardOutput(std::string_view cp437Line) {
    std::string out = platform::cp437ToUtf8Line(cp437Line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Puts the terminal back however the run is left.
struct TerminalRestorer {
    bool active = false;
    ~TerminalRestorer() {
        if (active) platform::restoreTerminal();
    }
};

}  // namespace

int runProgram(const std::vector<std::string>& args, const RunHooks& hooks) {
    // Before anything is opened or written: a closed standard output would
    // otherwise be the next file opened, and an early signal must still end
    // the run through its closing lines.
    platform::ensureStandardDescriptors();
    platform::installSignalKeys();
    platform::ignoreBrokenPipe();
    platform::forgetResolvedPaths();
    auto run = std::make_unique<Run>();
    const bool terminal = platform::stdoutIsTerminal();
    run->console.plainMode = !terminal;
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
    }
    try {
        MAIN(*run, args);
    } catch (const ProgramExit& exit) {
        const int code = closeRun(*run, exit);
        // The trap's handlers reach the run, which goes away with this function.
        removeErrorTrap();
        return code;
    }
}
