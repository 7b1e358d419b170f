/*
 * Checks signal keys and raw terminal mode on real signals and pseudo-terminals. Signals are
 * raised in the test process, whose actions are saved first and put back afterwards. Terminal
 * tests fork a child, let it enter and leave terminal mode on a fresh pseudo-terminal, and judge
 * it by its exit code, the exact bytes it wrote and the settings before and after. Pending signal
 * keys outlive a single test, so they are drained before counting starts.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// Cursor off, attributes reset, cursor home, screen cleared: what entering terminal mode must
// send, in this order.
constexpr char kEnterBytes[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Attributes reset and cursor on; the tests expect it once per run, however often the restore is
// called.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
constexpr char kEndMarker[] = "<end>";

// Saves the three signals' actions and puts them back afterwards.
class SignalKeyHandlers : public testing::Test {
  protected:
    SignalKeyHandlers() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
        // Takes keys until none is left, so that counting starts from zero whatever ran before.
        while (platform::takeSignalKey()) {
        }
    }
    ~SignalKeyHandlers() override {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    }
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

  private:
    // Entry i holds the action of kSignals[i].
    struct sigaction saved_[3]{};
};

TEST_F(SignalKeyHandlers, EachSignalGivesOneAbortKey) {
    platform::installSignalKeys();
    EXPECT_FALSE(platform::takeSignalKey());
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(platform::takeSignalKey());
    EXPECT_FALSE(platform::takeSignalKey());

    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    // A mixed burst: the signals are of different kinds, since a standard signal that is already
    // pending would not be queued twice.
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
        sigaction(sig, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        EXPECT_NE(now.sa_handler, SIG_IGN);
        // With SA_RESTART the kernel would resume an interrupted read, and the key could go
        // unnoticed until other input came.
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
    int exitCode = -1;
};

// Sets up the terminal, forks, waits for the child and then drains the master side. When the setup
// fails, the result keeps its exit code of -1, which no test here accepts.
template <typename Body>
PtyRun runOnPty(bool stdinIsPty, Body body) {
    PtyRun result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return result;
    tcgetattr(slave, &result.before);
    // fork copies unwritten stdio buffers, and a child leaving through std::exit would flush its
    // copy into the output under test.
    std::fflush(nullptr);  // nothing buffered here may come out in the child
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = stdinIsPty ? slave : open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Possible because the parent still holds the slave side open after the child has ended.
    tcgetattr(slave, &result.after);
    // Written after the child ended, so it comes out after all the child wrote.
    if (write(slave, kEndMarker, sizeof kEndMarker - 1) < 0) return result;
    const std::string marker = kEndMarker;
    char buffer[512];
    // Reading goes on until the gathered text ends in the marker; the marker may arrive split over
    // two reads.
    while (result.output.size() < marker.size() ||
           result.output.compare(result.output.size() - marker.size(), marker.size(), marker) !=
               0) {
        pollfd pfd{master, POLLIN, 0};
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

// Equality here covers three groups of flags and VMIN, not the whole structure.
bool sameMode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN];
}

// Exit codes of the child: which raw-mode property was missing.
int rawModeFault() {
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) != 0) return 10;
    if (t.c_lflag & ECHO) return 11;
    if (t.c_lflag & ICANON) return 12;
    if (t.c_lflag & ISIG) return 13;
    if (t.c_iflag & IXON) return 14;
    return 0;
}

TEST(Terminal, RawModeWhileInItAndEverythingBackAfterRestore) {
    const PtyRun run = runOnPty(true, [] {
        platform::enterTerminalMode();
        const int fault = rawModeFault();
        platform::restoreTerminal();
        platform::restoreTerminal();  // the list runs once
        _exit(fault);
    });
    EXPECT_EQ(run.exitCode, 0) << "10 no settings, 11 echo, 12 lines, 13 Ctrl+C, 14 Ctrl+S";
    EXPECT_EQ(run.output, std::string(kEnterBytes) + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
    EXPECT_TRUE(run.before.c_lflag & ECHO) << "the fresh terminal should start cooked";
}

TEST(Terminal, LeavingThroughExitRestoresTheTerminal) {
    const PtyRun run = runOnPty(true, [] {
        platform::enterTerminalMode();
        // No explicit restore follows: ending through std::exit has to bring the settings and the
        // cursor back.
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
        // The lambda captures nothing, so it converts to the plain function pointer that
        // sa_handler takes.
        action.sa_handler = [](int) { platform::restoreTerminal(); };
        sigaction(SIGUSR1, &action, nullptr);
        raise(SIGUSR1);
        platform::restoreTerminal();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::string(kEnterBytes) + kRestoreBytes);
    EXPECT_TRUE(sameMode(run.before, run.after));
}

TEST(Terminal, KeysFromAPipeLeaveTheTerminalModeAlone) {
    const PtyRun run = runOnPty(false, [] {
        platform::enterTerminalMode();
        termios t{};
        tcgetattr(STDOUT_FILENO, &t);
        // Both flags must survive entering terminal mode when standard input is not the terminal.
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
    // Without a preceding enterTerminalMode there is nothing to undo, so even the cursor sequence
    // must stay away.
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

}  // namespace

namespace {

TEST(SignalKeys, EveryEndingSignalGivesTheAbortKeyAndAFileSizeLimitOnlyAFailedWrite) {
    constexpr int kOthers[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
    // One slot more than kOthers has signals: indexes 0 to 6 follow its order, and index 7 keeps
    // the action of SIGXFSZ.
    struct sigaction saved[std::size(kOthers) + 1]{};
    for (std::size_t i = 0; i < std::size(kOthers); ++i) sigaction(kOthers[i], nullptr, &saved[i]);
    sigaction(SIGXFSZ, nullptr, &saved[std::size(kOthers)]);
    while (platform::takeSignalKey()) {
    }
    platform::installSignalKeys();
    for (int sig : kOthers) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        // Under the default action the test program itself would end here.
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(platform::takeSignalKey());
        // One signal must leave exactly one key, so nothing may be pending after it was taken.
        EXPECT_FALSE(platform::signalKeyPending());
    }
    ASSERT_EQ(raise(SIGXFSZ), 0);
    // The process outlives the signal and no key appears.
    EXPECT_FALSE(platform::takeSignalKey());
    for (std::size_t i = 0; i < std::size(kOthers); ++i) sigaction(kOthers[i], &saved[i], nullptr);
    sigaction(SIGXFSZ, &saved[std::size(kOthers)], nullptr);
}

}  // namespace
