#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/output.h"
#include "platform/terminal.h"
#include "platform/terminal_undos.h"

namespace platform {
namespace {

// Everything here may run inside a signal handler: static storage only, and
// no calls but write and tcsetattr.

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kResetColours[] = "\x1b[0m";
constexpr char kClearScreen[] = "\x1b[0m\x1b[H\x1b[2J";

TerminalUndos undos;

termios savedTermios;
termios rawTermios;
int termiosFd = -1;
// Whether the terminal is in the run's mode now: not while the run is
// stopped (Ctrl+Z) or, continued, left in the background.
volatile std::sig_atomic_t terminalHeld = 0;
volatile std::sig_atomic_t resumesReceived = 0;
std::sig_atomic_t resumesTaken = 0;

volatile std::sig_atomic_t signalsReceived = 0;
std::sig_atomic_t signalsTaken = 0;

template <std::size_t N>
void writeText(const char (&text)[N]) {
    sendToStandardOutputFromHandler(text, N - 1);
}

void restoreTermios() {
    tcsetattr(termiosFd, TCSANOW, &savedTermios);
}
void showCursor() {
    writeText(kShowCursor);
}
void resetColours() {
    writeText(kResetColours);
}

void enterRawMode() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
    termiosFd = STDIN_FILENO;
    termios raw = savedTermios;
    // Ctrl+C, Ctrl+\ and Ctrl+S arrive as keys; Enter arrives as 13, as on
    // the PC. Ctrl+Z still suspends the run, as the job-control shell expects.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawTermios = raw;
    undos.push(restoreTermios);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// The picture stays on the screen; the shell goes on below it.
constexpr char kBelowScreen[] = "\x1b[25;1H\n";

bool inForeground() {
    return tcgetpgrp(STDOUT_FILENO) == getpgrp();
}

// Runs the undos without taking them off the list, for the end still needs them.
void releaseTerminal() {
    if (terminalHeld == 0) return;
    terminalHeld = 0;
    writeText(kBelowScreen);
    undos.runKeeping();
}

// Raw mode and the hidden cursor again; the next flush draws the whole screen.
void takeTerminalAgain() {
    if (!undos.any() || !inForeground()) return;
    if (termiosFd >= 0) tcsetattr(termiosFd, TCSANOW, &rawTermios);
    writeText(kHideCursor);
    terminalHeld = 1;
    resumesReceived = resumesReceived + 1;
}

// Ctrl+Z, or a read or mode change from the background: the terminal is put
// back, then the run stops as the signal's own action would stop it.
void onStopSignal(int sig) {
    const int savedErrno = errno;
    releaseTerminal();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction own {};
    sigaction(sig, &stop, &own);
    raise(sig);
    sigset_t justThis;
    sigemptyset(&justThis);
    sigaddset(&justThis, sig);
    // Stops here; SIGCONT stays blocked until this handler has returned.
    sigprocmask(SIG_UNBLOCK, &justThis, nullptr);
    sigaction(sig, &own, nullptr);
    sigset_t pending;
    // A process group without a shell to continue it is not stopped at all.
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 0) takeTerminalAgain();
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    takeTerminalAgain();
    errno = savedErrno;
}

void installJobControlSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&action.sa_mask, sig);
    // No SA_RESTART: a read of a key that raised SIGTTIN must look again
    // whether the key is still there once the run is back in the foreground.
    action.sa_flags = 0;
    action.sa_handler = onStopSignal;
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(sig, &action, nullptr);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, nullptr);
}

void onSignalKey(int) {
    if (signalsReceived < std::numeric_limits<std::sig_atomic_t>::max()) {
        signalsReceived = signalsReceived + 1;
    }
}

}  // namespace

void writeToStandardOutput(std::string_view bytes) {
    sendToStandardOutput(bytes);
}

bool stdoutIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}
bool stdinIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

void enterTerminalMode() {
    if (undos.any()) return;
    static const bool atExitHooked = std::atexit([] { restoreTerminal(); }) == 0;
    (void)atExitHooked;
    // The undos may run in a signal handler, which must not open anything.
    prepareStandardOutput();
    // With keys from a pipe the terminal keeps its mode, and Ctrl+C on it
    // still reaches the program as SIGINT.
    terminalHeld = 1;
    enterRawMode();
    undos.push(showCursor);
    writeText(kHideCursor);
    undos.push(resetColours);
    writeText(kClearScreen);
    installJobControlSignals();
}

void restoreTerminal() {
    // A terminal the run does not hold now (stopped, in the background) is
    // someone else's.
    undos.takeBack([] { return terminalHeld != 0; });
    terminalHeld = 0;
}

bool terminalSuspended() {
    return undos.any() && terminalHeld == 0;
}

bool takeResume() {
    if (resumesTaken == resumesReceived) return false;
    resumesTaken = resumesReceived;
    return true;
}

void installSignalKeys() {
    static constexpr int kEndingSignals[] = {
        SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGXCPU,
        SIGPROF, SIGIO,   SIGVTALRM, SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT,
    };
    struct sigaction action {};
    action.sa_handler = onSignalKey;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
    // No SA_RESTART: a wait for a key returns at once with EINTR.
    action.sa_flags = 0;
    for (int sig : kEndingSignals) sigaction(sig, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool signalKeyPending() {
    return signalsTaken != signalsReceived;
}

bool takeSignalKey() {
    if (signalsTaken == signalsReceived) return false;
    ++signalsTaken;
    return true;
}

void ignoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

namespace {

volatile std::sig_atomic_t resizesReceived = 0;
std::sig_atomic_t resizesTaken = 0;

void onResize(int) {
    resizesReceived = resizesReceived + 1;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A terminfo entry in one of the usual places: terminfo/x/xterm-new.
bool systemDescribesTerminal(std::string_view term) {
    if (term.find('/') != std::string_view::npos) return false;
    std::string places[] = {"", "", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    if (const char* own = std::getenv("TERMINFO")) places[0] = own;
    if (const char* home = std::getenv("HOME")) places[1] = std::string(home) + "/.terminfo";
    for (const std::string& place : places) {
        if (place.empty()) continue;
        const std::string entry = place + "/" + term.front() + "/" + std::string(term);
        if (pathExists(entry)) return true;
    }
    return false;
}

std::optional<TerminalSize> terminalSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
    if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
    return TerminalSize{size.ws_col, size.ws_row};
}

bool noColorWanted() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

bool terminalCanDraw() {
    if (!stdoutIsTerminal()) return false;
    const char* term = std::getenv("TERM");
    if (!terminalTypeDraws(term ? std::optional<std::string_view>(term) : std::nullopt)) {
        return false;
    }
    return screenFits(terminalSize());
}

void installResizeSignal() {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool takeResize() {
    if (resizesTaken == resizesReceived) return false;
    resizesTaken = resizesReceived;
    return true;
}

}  // namespace platform
