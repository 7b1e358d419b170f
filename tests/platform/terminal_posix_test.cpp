/*
 * Exercises the terminal layer against real signals and real pseudo-terminals. The signal tests
 * raise signals in the test process itself, so a fixture saves the signal actions and drains
 * pending keys around them. Tests that change a terminal's mode or size run their body in a forked
 * child, which keeps those changes and the exit handlers out of the test process. The child
 * reports through its exit code, and the parent compares the bytes it wrote and the settings it
 * left behind. The remaining tests check the decisions about terminal types and sizes as plain
 * tables.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

// Hides the cursor, resets the attributes, moves to the top left and clears the screen. The tests
// compare whole outputs with this, so a change in the order of the sequences fails them.
constexpr char kEnterBytes[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Resets the attributes and shows the cursor again.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
// Tells the reading loop in runOnPty where the output ends; it is cut off again before a test sees
// the output.
constexpr char kEndMarker[] = "<end>";

// Saves the actions of every signal the abort key is given for, and of
// SIGXFSZ, and puts them back afterwards.
class SignalKeyHandlers : public testing::Test {
  protected:
    SignalKeyHandlers() {
        for (std::size_t i = 0; i < std::size(kTouched); ++i) {
            sigaction(kTouched[i], nullptr, &saved_[i]);
        }
        // Pending keys belong to the process, not to the fixture, so one left by an earlier test
        // would fail the first EXPECT_FALSE here.
        while (platform::takeSignalKey()) {
        }
    }
    ~SignalKeyHandlers() override {
        for (std::size_t i = 0; i < std::size(kTouched); ++i) {
            sigaction(kTouched[i], &saved_[i], nullptr);
        }
    }
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    // Wider than the set the tests raise, so that the actions of these signals are put back
    // whether or not installSignalKeys changes them. A signal added to a test here belongs in this
    // list too.
    static constexpr int kTouched[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                                       SIGSYS,  SIGTRAP, SIGSTKFLT, SIGXFSZ};

  private:
    // Entry i belongs to kTouched[i]; constructor and destructor rely on the same order.
    struct sigaction saved_[std::size(kTouched)]{};
};

TEST_F(SignalKeyHandlers, EachSignalGivesOneAbortKey) {
    platform::installSignalKeys();
    EXPECT_FALSE(platform::takeSignalKey());
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_FALSE(platform::takeSignalKey());

    // Three signals arrive before a key is taken, and three keys must come out: pending signals
    // are counted, not merged into one flag.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_FALSE(platform::takeSignalKey());
}

TEST_F(SignalKeyHandlers, HandlersInterruptWaitsInsteadOfRestartingThem) {
    platform::installSignalKeys();
    for (int sig : kSignals) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        struct sigaction now {};
        // With no new action given, sigaction just reports the current one. Without SA_RESTART a
        // blocking call that the handler interrupts fails with EINTR, so the waiting code gets a
        // chance to look for the key.
        sigaction(sig, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        EXPECT_NE(now.sa_handler, SIG_IGN);
        EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
    }
}

// Runs `body` in a child whose standard output is a fresh pseudo-terminal and
// whose standard input is that terminal too, or /dev/null. Gives everything
// the child wrote, the terminal's settings before and after, and the exit code.
struct PtyRun {
    std::string output;
    termios before{};
    termios after{};
    // Stays -1 when the pseudo-terminal could not be set up, so a test that expects 0 fails
    // instead of passing on an empty run.
    int exitCode = -1;
};

// The child gets the slave side as its output, and the parent collects from the master side. The
// body may end the child itself with a code of its own; if it returns, the code is 0. EXPECT
// macros inside a body would be lost with the child, which is why bodies report by exit code.
template <typename Body>
PtyRun runOnPty(bool stdinIsPty, Body body) {
    PtyRun result;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    // The parent keeps its own slave descriptor until the end. It needs it to read the settings
    // after the child is gone, and to write the end marker.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return result;
    tcgetattr(slave, &result.before);
    std::fflush(nullptr);  // nothing buffered here may come out in the child
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = stdinIsPty ? slave : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        body();
        // _exit skips the exit handlers and the stdio flush, so a body that returns does not run
        // the test program's own cleanup a second time in the child.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, as in a shell: SIGINT, number
    // 2, gives 130.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    tcgetattr(slave, &result.after);
    // Written after the child ended, so it comes out after all the child wrote.
    if (write(slave, kEndMarker, sizeof kEndMarker - 1) < 0) return result;
    const std::string marker = kEndMarker;
    char buffer[512];
    // A read may return any part of the output, so the marker is looked for at the end of all that
    // was gathered so far. The size test comes first because the subtraction would wrap on a
    // shorter string.
    while (result.output.size() < marker.size() ||
           result.output.compare(result.output.size() - marker.size(), marker.size(), marker) !=
               0) {
        pollfd pfd{master, POLLIN, 0};
        // Five seconds without data end the loop, so a lost marker cannot hang the test run.
        if (poll(&pfd, 1, 5000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (result.output.size() >= marker.size())
        result.output.resize(result.output.size() - marker.size());
    close(slave);
    close(master);
    return result;
}

// Leaves an empty file: the terminfo test needs the entry to exist, not to have contents.
void writeEntry(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file != nullptr) std::fclose(file);
}

// Compares the local, input and output flags and VMIN. The control flags and the other control
// characters are not looked at.
bool sameMode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN];
}

// Exit codes of the child: which raw-mode property was missing.
int rawModeFault() {
    // Must run in the child while standard input is the terminal. The first fault found decides
    // the code. Signal keys have to stay on with the interrupt and quit characters disabled and
    // the suspend character set: Ctrl+C then arrives as a byte, while Ctrl+Z still suspends. With
    // ISIG off altogether the answer is 15.
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0) return 10;
    if (t.c_lflag & ECHO) return 11;
    if (t.c_lflag & ICANON) return 12;
    const bool signals = (t.c_lflag & ISIG) != 0;
    if (signals && (t.c_cc[VINTR] != _POSIX_VDISABLE || t.c_cc[VQUIT] != _POSIX_VDISABLE)) {
        return 13;
    }
    if (t.c_iflag & IXON) return 14;
    if (!signals || t.c_cc[VSUSP] == _POSIX_VDISABLE) return 15;
    return 0;
}

TEST(Terminal, RawModeWhileInItAndEverythingBackAfterRestore) {
    const PtyRun run = runOnPty(true, [] {
        platform::enterTerminalMode();
        // The fault is kept until after the restore, since the settings can be checked only while
        // raw mode is on.
        const int fault = rawModeFault();
        platform::restoreTerminal();
        platform::restoreTerminal();  // the list runs once
        _exit(fault);
    });
    EXPECT_EQ(run.exitCode, 0)
        << "10 no settings, 11 echo, 12 lines, 13 Ctrl+C, 14 Ctrl+S, 15 Ctrl+Z does not suspend";
    EXPECT_EQ(run.output, std::string(kEnterBytes) + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
    EXPECT_TRUE(run.before.c_lflag & ECHO) << "the fresh terminal should start cooked";
}

TEST(Terminal, LeavingThroughExitRestoresTheTerminal) {
    const PtyRun run = runOnPty(true, [] {
        platform::enterTerminalMode();
        // std::exit, unlike _exit, runs the exit handlers. The body never calls restoreTerminal,
        // so the restore bytes expected below must come from what runs at exit.
        std::exit(rawModeFault());
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::string(kEnterBytes) + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
}

TEST(Terminal, RestoreFromASignalHandlerThenAgainWritesOnce) {
    const PtyRun run = runOnPty(true, [] {
        platform::enterTerminalMode();
        struct sigaction action {};
        action.sa_handler = [](int) { platform::restoreTerminal(); };
        sigaction(SIGUSR1, &action, nullptr);
        // raise returns after the handler has run, so the direct call below is the second restore
        // and must add no bytes.
        raise(SIGUSR1);
        platform::restoreTerminal();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::string(kEnterBytes) + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
}

// Ctrl+Z: the terminal is put back before the run stops and taken again
// after. A process group that no shell can continue (this one, leading its
// own session) is not stopped at all, and takes it again at once.
TEST(Terminal, SuspendingPutsTheTerminalBackAndTakesItAgainAfter) {
    const PtyRun run = runOnPty(true, [] {
        // TIOCSCTTY needs a session leader without a controlling terminal, which setsid makes of
        // the child. It also leaves the child in an orphaned process group, where the default stop
        // of SIGTSTP is discarded; otherwise waitpid in the parent would wait on a stopped child.
        if (setsid() < 0 || ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0) _exit(20);
        platform::enterTerminalMode();
        if (platform::takeResume()) _exit(21);
        raise(SIGTSTP);
        // The first call reports the resume and uses it up, so the next one must find nothing.
        if (!platform::takeResume()) _exit(22);
        if (platform::takeResume()) _exit(23);
        const int fault = rawModeFault();
        platform::restoreTerminal();
        _exit(fault);
    });
    EXPECT_EQ(run.exitCode, 0) << "20 no terminal, 21 resumed early, 22 not taken again, "
                                  "23 twice, else the raw-mode fault";
    // In order: entering, the cursor to the start of row 25 and a new line, the restore before the
    // stop, the cursor hidden again on return, and the final restore. Coming back does not clear
    // the screen by itself.
    EXPECT_EQ(run.output, std::string(kEnterBytes) + "\x1b[25;1H\r\n" + kRestoreBytes +
                              "\x1b[?25l" + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
}

TEST(Terminal, KeysFromAPipeLeaveTheTerminalModeAlone) {
    const PtyRun run = runOnPty(false, [] {
        platform::enterTerminalMode();
        termios t{};
        // Standard input is /dev/null here, so the settings are read through standard output,
        // which is still the terminal.
        tcgetattr(STDOUT_FILENO, &t);
        _exit((t.c_lflag & ISIG) && (t.c_lflag & ECHO) ? 0 : 1);
    });
    EXPECT_EQ(run.exitCode, 0) << "Ctrl+C on the terminal must still raise SIGINT";
}

TEST(Terminal, RestoreOutsideTerminalModeWritesNothing) {
    const PtyRun run = runOnPty(true, [] {
        platform::restoreTerminal();
        platform::restoreTerminal();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(sameMode(run.before, run.after));
}

TEST(Terminal, TellsTerminalsFromOtherOutputs) {
    const PtyRun onPty = runOnPty(
        true, [] { _exit(platform::stdoutIsTerminal() && platform::stdinIsTerminal() ? 0 : 1); });
    EXPECT_EQ(onPty.exitCode, 0);
    const PtyRun fromNull = runOnPty(false, [] { _exit(platform::stdinIsTerminal() ? 1 : 0); });
    EXPECT_EQ(fromNull.exitCode, 0);
}

TEST(TerminalType, DumbEmptyAndUnknownTypesAreNotDrawnOn) {
    struct Case {
        std::optional<std::string_view> term;
        bool draws;
    };
    // Unset, empty and unknown types all count as not drawable. The last name contains slashes and
    // would lead out of a directory it was joined to; it must be refused as well.
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"dumb", false},
        {"no-such-terminal-type", false},
        {"xterm", true},
        {"xterm-256color", true},
        {"tmux-256color", true},
        {"linux", true},
        {"vt100", true},
        {"rxvt-unicode", true},
        {"../../etc/passwd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term ? std::string(*c.term) : "unset");
        EXPECT_EQ(platform::terminalTypeDraws(c.term), c.draws);
    }
}

TEST(TerminalType, AnEntryInTheTerminfoDirectoryMakesATypeKnown) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/relaydex-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // A terminfo directory files its entries under the first letter of the name, so quirkterm goes
    // into q.
    const std::string sub = std::string(dir) + "/q";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string entry = sub + "/quirkterm";
    const char* before = std::getenv("TERMINFO");
    // Copied into a string because the pointer from getenv may no longer hold after setenv.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    setenv("TERMINFO", dir, 1);
    // The same question is asked before and after the entry exists, so an answer remembered from
    // the first call would fail the second.
    EXPECT_FALSE(platform::terminalTypeDraws("quirkterm"));
    writeEntry(entry);
    EXPECT_TRUE(platform::terminalTypeDraws("quirkterm"));
    if (saved) {
        setenv("TERMINFO", saved->c_str(), 1);
    } else {
        unsetenv("TERMINFO");
    }
    // The file goes first and the directories from the inside out, as rmdir removes only empty
    // ones.
    unlink(entry.c_str());
    rmdir(sub.c_str());
    rmdir(dir);
}

TEST(TerminalSize, TheScreenFitsFrom80x25OnAndWhereTheSizeIsUnknown) {
    struct Case {
        std::optional<platform::TerminalSize> size;
        bool fits;
    };
    // 79x25 and 80x24 each miss the limit by one in a single direction, so both directions are
    // checked separately.
    const Case cases[] = {
        {std::nullopt, true},
        {platform::TerminalSize{80, 25}, true},
        {platform::TerminalSize{120, 40}, true},
        {platform::TerminalSize{79, 25}, false},
        {platform::TerminalSize{80, 24}, false},
        {platform::TerminalSize{60, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size ? std::to_string(c.size->cols) + "x" + std::to_string(c.size->rows)
                            : "unknown");
        EXPECT_EQ(platform::screenFits(c.size), c.fits);
    }
}

// Sets the size of the pseudo-terminal on standard output.
void setSize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
}

TEST(TerminalSize, IsReadFromTheTerminalAndDecidesWhetherItIsDrawnOn) {
    struct Case {
        int cols;
        int rows;
        const char* term;
        bool draws;
    };
    const Case cases[] = {
        {80, 25, "xterm", true},  {120, 40, "xterm", true}, {60, 20, "xterm", false},
        {80, 24, "xterm", false}, {80, 25, "dumb", false},  {80, 25, "", false},
        {0, 0, "xterm", true},  // a terminal that tells no size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " TERM=" << c.term);
        const PtyRun run = runOnPty(false, [&] {
            setSize(c.cols, c.rows);
            setenv("TERM", c.term, 1);
            const std::optional<platform::TerminalSize> size = platform::terminalSize();
            // A size of 0x0 must come back as no size at all, not as a terminal of zero columns.
            const bool sizeRead =
                c.cols == 0 ? !size : size && size->cols == c.cols && size->rows == c.rows;
            // Code 2 means that the size was misread, 1 that the decision to draw was wrong.
            _exit(!sizeRead ? 2 : platform::terminalCanDraw() == c.draws ? 0 : 1);
        });
        EXPECT_EQ(run.exitCode, 0);
    }
    // With TERM set to a drawable type, the missing terminal on standard output is the one reason
    // left to refuse.
    const PtyRun toNull = runOnPty(false, [] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        setenv("TERM", "xterm", 1);
        _exit(platform::terminalCanDraw() || platform::terminalSize() ? 1 : 0);
    });
    EXPECT_EQ(toNull.exitCode, 0);
}

TEST(TerminalSize, NoColorMeansAnyNonEmptyValue) {
    for (const char* value : {"", "1", "no"}) {
        SCOPED_TRACE(value);
        const PtyRun run = runOnPty(false, [&] {
            setenv("NO_COLOR", value, 1);
            // The value "no" also asks for no colour: its meaning is not looked at, just whether
            // it is empty.
            _exit(platform::noColorWanted() == (*value != '\0') ? 0 : 1);
        });
        EXPECT_EQ(run.exitCode, 0);
    }
    const PtyRun unset = runOnPty(false, [] {
        unsetenv("NO_COLOR");
        _exit(platform::noColorWanted() ? 1 : 0);
    });
    EXPECT_EQ(unset.exitCode, 0);
}

// A resize is answered at the next flush: drawn anew where the screen still
// fits, plain mode from then on where it no longer does.
TEST(TerminalResize, ALargerTerminalIsDrawnAfreshASmallerOneLeftForPlainLines) {
    struct Case {
        const char* name;
        int cols;
        int rows;
        bool leaves;
    };
    const Case cases[] = {
        {"grown", 120, 40, false},
        {"still 80x25", 80, 25, false},
        {"shrunk", 60, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyRun run = runOnPty(false, [&] {
            setSize(80, 25);
            platform::installResizeSignal();
            while (platform::takeResize()) {
            }
            platform::Console con;
            con.plainMode = false;
            // Cells count from zero, so row 2 shows up in the output as row 3 of the cursor
            // sequence checked below.
            platform::cellAt(con, 2, 3) = {'A', 0x07};
            platform::flush(con, true);
            std::fputs("<first>", stdout);
            std::fflush(stdout);
            // Unchanged and unresized: nothing to send.
            platform::flush(con);
            std::fputs("<idle>", stdout);
            std::fflush(stdout);
            setSize(c.cols, c.rows);
            // Raised by hand, since the pseudo-terminal is not the child's controlling terminal
            // and setting an unchanged size sends no signal anyway.
            raise(SIGWINCH);
            if (!platform::takeResize()) _exit(3);
            // takeResize above used up the first signal, so flush needs another one to see a
            // resize.
            raise(SIGWINCH);
            platform::cellAt(con, 4, 5) = {'B', 0x07};
            platform::flush(con);
            std::fputs("<resized>", stdout);
            std::fflush(stdout);
            // A further full flush shows whether the resize was answered once: it must not clear
            // again, and must write nothing once the terminal was left.
            platform::flush(con, true);
            _exit(con.plainMode == c.leaves && con.leftTerminal == c.leaves ? 0 : 1);
        });
        EXPECT_EQ(run.exitCode, 0);
        const std::size_t first = run.output.find("<first>");
        const std::size_t idle = run.output.find("<idle>");
        const std::size_t resized = run.output.find("<resized>");
        ASSERT_NE(resized, std::string::npos) << run.output;
        // The marker <first> has 7 characters, so <idle> must follow it directly.
        EXPECT_EQ(idle, first + 7) << "nothing sent between";
        // Skips the 6 characters of <idle> and takes what lies before <resized>, whose own 9 are
        // skipped for the rest.
        const std::string answer = run.output.substr(idle + 6, resized - idle - 6);
        const std::string after = run.output.substr(resized + 9);
        // The terminal is cleared first in every case.
        EXPECT_EQ(answer.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << answer;
        if (c.leaves) {
            // Leaving clears the screen and shows the cursor again, with no cell drawn in between.
            EXPECT_EQ(answer, "\x1b[0m\x1b[H\x1b[2J\x1b[?25h");
            EXPECT_EQ(after, "") << "no drawing after the terminal was left";
        } else {
            // Every cell again, the old one and the new one with it.
            EXPECT_NE(answer.find("\x1b[3;1H"), std::string::npos);
            EXPECT_NE(answer.find("\x1b[25;1H"), std::string::npos);
            EXPECT_NE(answer.find("A"), std::string::npos);
            EXPECT_NE(answer.find("B"), std::string::npos);
            EXPECT_EQ(after.find("\x1b[2J"), std::string::npos) << "one clear per resize";
        }
    }
}

}  // namespace

namespace {

TEST_F(SignalKeyHandlers, EveryEndingSignalGivesTheAbortKeyAndAFileSizeLimitOnlyAFailedWrite) {
    constexpr int kOthers[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
    platform::installSignalKeys();
    for (int sig : kOthers) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        // Under the default action the test program itself would end here.
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(platform::takeSignalKey());
        EXPECT_FALSE(platform::signalKeyPending());
    }
    // The default action would end the process here. Surviving without a key shows that the signal
    // is taken care of but does not count as an abort.
    ASSERT_EQ(raise(SIGXFSZ), 0);
    EXPECT_FALSE(platform::takeSignalKey());
}

}  // namespace
