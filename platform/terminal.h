#pragma once
// The real terminal: raw mode, hidden cursor, and restoring it on every way
// out, also from signal handlers. Its size, type and colour wish.

#include <optional>
#include <string_view>

namespace platform {

struct TerminalSize {
    int cols = 0;
    int rows = 0;
};

// The size of the terminal on standard output; absent where it is not known
// (no terminal, or one that reports 0 x 0).
std::optional<TerminalSize> terminalSize();
// Whether the 80 x 25 screen fits; an unknown size is taken to fit.
bool screenFits(std::optional<TerminalSize> size);
// Whether a terminal of this TERM can be drawn on: absent, empty, "dumb" and
// types of no known family (nor terminfo entry) cannot.
bool terminalTypeDraws(std::optional<std::string_view> term);
// Whether the system itself describes a terminal of this type (a terminfo
// entry on POSIX).
bool systemDescribesTerminal(std::string_view term);
// NO_COLOR set to anything non-empty.
bool noColorWanted();
// Whether standard output is a terminal the screen can be drawn on now.
bool terminalCanDraw();

// SIGWINCH is noted, and answered at the next flush.
void installResizeSignal();
// True once after each change of the terminal's size.
bool takeResize();

bool stdoutIsTerminal();
bool stdinIsTerminal();

// Sends bytes to standard output (the terminal, or whatever it is), whole, in
// as few writes as the system takes. A reader or terminal that went away
// (hang-up), or that takes nothing for a few seconds (see output.h), loses
// them and all that would follow; the run goes on.
void writeToStandardOutput(std::string_view bytes);

// Raw mode without echo and without the terminal's own reaction to Ctrl+C
// (which then arrives as key 3), cursor hidden, screen cleared. Every change
// pushes its undo; restoring also runs at exit. With standard input not a
// terminal its mode stays as it is, so Ctrl+C there still raises SIGINT.
// Ctrl+Z (SIGTSTP, and SIGTTIN and SIGTTOU from the background) puts the
// terminal back before the run stops; SIGCONT in the foreground takes it again.
void enterTerminalMode();
// Runs the undo list once (colours, cursor, mode). Safe to call repeatedly.
void restoreTerminal();
// True once after the run took the terminal again on SIGCONT: the screen it
// showed is gone and must be drawn whole.
bool takeResume();
// The run took the terminal but does not hold it now: stopped, or continued
// in the background, where it must not draw over the shell's lines.
bool terminalSuspended();

// SIGINT, SIGTERM, SIGHUP and every other signal that would end the process
// without a fault (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, ...) put the abort key
// into the key buffer, so that the run ends at its next status line with the
// terminal restored. SIGXFSZ is ignored: a write beyond a file-size limit then
// just fails and is rolled back.
void installSignalKeys();
// True once per signal received since the last call.
bool takeSignalKey();
// A signal arrived that no one has taken yet.
bool signalKeyPending();

// A reader of standard output that goes away must not end the run between
// the history entry and the info file: writes then just fail.
void ignoreBrokenPipe();

}  // namespace platform
