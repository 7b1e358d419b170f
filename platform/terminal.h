#pragma once
// The real terminal: raw mode, hidden cursor, and restoring it on every way
// out, also from signal handlers.

#include <string_view>

namespace platform {

bool stdoutIsTerminal();
bool stdinIsTerminal();

// Sends drawn bytes to the terminal on standard output. A terminal that went
// away (hang-up) cannot be drawn on; the run goes on.
void writeToTerminal(std::string_view bytes);

// Raw mode without echo and without the terminal's own reaction to Ctrl+C
// (which then arrives as key 3), cursor hidden, screen cleared. Every change
// pushes its undo; restoring also runs at exit. With standard input not a
// terminal its mode stays as it is, so Ctrl+C there still raises SIGINT.
void enterTerminalMode();
// Runs the undo list once (colours, cursor, mode). Safe to call repeatedly.
void restoreTerminal();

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
