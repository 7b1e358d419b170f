// Output that nobody takes: a full pipe nobody reads, a terminal stopped with
// Ctrl+S. The run must neither hang on it nor hold the other lines up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

// Only a guard against a run that hangs; no outcome depends on it.
constexpr auto kHangLimit = std::chrono::seconds(60);
const std::string kStrace = "/usr/bin/strace";

struct Child {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string directory;
    int out = -1;  // standard output; standard input and error are /dev/null
};

pid_t start(const Child& child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(child.out, 1) < 0 || ::dup2(null, 2) < 0) {
        ::_exit(126);
    }
    if (::chdir(child.directory.c_str()) != 0) ::_exit(126);
    std::vector<std::string> argText{child.program};
    argText.insert(argText.end(), child.args.begin(), child.args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = child.env;
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(child.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// The exit code, or absent when the child hung (it is killed then) or died by a signal.
std::optional<int> exitCodeOf(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Fills the pipe behind `writeEnd` up to the last byte, through a description
// of its own, so that the child's stays blocking.
void fillPipe(int writeEnd) {
    const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

// Reads whatever waits in the pipe without waiting for more.
std::string drain(int readEnd) {
    std::string text;
    char buffer[4096];
    const int flags = ::fcntl(readEnd, F_GETFL);
    ::fcntl(readEnd, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = 0;
    while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::fcntl(readEnd, F_SETFL, flags);
    return text;
}

// The state letter of /proc/PID/stat; absent once the process is gone.
std::optional<char> stateOf(pid_t pid) {
    const std::string stat = readBytesOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    return stat[close + 2];
}

// Whether the process sleeps in a call that writes or waits to write.
bool blockedInOutput(pid_t pid) {
    if (stateOf(pid) != 'S') return false;
    const std::string call = readBytesOf("/proc/" + std::to_string(pid) + "/syscall");
    const long number = std::strtol(call.c_str(), nullptr, 10);
    if (call.empty() || call.rfind("running", 0) == 0) return false;
    for (long waiting : {long{SYS_write}, long{SYS_writev}, long{SYS_ppoll},
#ifdef SYS_poll
                         long{SYS_poll},
#endif
                         long{SYS_pselect6}}) {
        if (number == waiting) return true;
    }
    return false;
}

// Waits until `reached` holds for the process or it has ended.
template <typename Check>
bool waitUntil(pid_t pid, Check reached) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (reached()) return true;
        const std::optional<char> state = stateOf(pid);
        if (!state || *state == 'Z') return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// strace has seen the traced program stop at the injected SIGSTOP.
bool stoppedUnderTrace(const std::string& traceFile) {
    return exists(traceFile) &&
           readBytesOf(traceFile).find("--- stopped by SIGSTOP ---") != std::string::npos;
}

// The pid the traced shell wrote before it became the program.
pid_t tracedPid(const std::string& pidFile, pid_t tracer) {
    pid_t pid = 0;
    waitUntil(tracer, [&] {
        pid = static_cast<pid_t>(std::atol(exists(pidFile) ? readBytesOf(pidFile).c_str() : ""));
        return pid > 0;
    });
    return pid;
}

std::vector<std::string> nodeEnv(const demo::Node& node, int task,
                                 std::vector<std::string> more = {}) {
    more.push_back("CONCORD=" + node.concordDir);
    more.push_back("TASK=" + std::to_string(task));
    return more;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
        // The smallest a pipe can be: quick to fill.
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    ~Pipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
};

TEST(StalledOutput, AFullPipeNobodyReadsCostsTheRunItsLinesNotItsEnd) {
    TempDir dir;
    const demo::Node node = demo::writeDemoNode((dir.path / "node").string());
    Pipe out;
    ASSERT_GE(out.fds[0], 0);
    fillPipe(out.fds[1]);
    const pid_t pid = start({RELAYDEX_BINARY, {"/D0"}, nodeEnv(node, 1), node.root, out.fds[1]});
    const std::optional<int> code = exitCodeOf(pid);
    ASSERT_TRUE(code) << "the run hung on its standard output";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(exists(node.root + "/LASTCALL.ASC"));
    EXPECT_TRUE(exists(node.concordDir + "/RELAYDEX.001"));
}

// The run is held by strace as it opens the user index, inside its turn of
// the BBS directory; the pipe is filled then, so that its next status line
// meets a reader that takes nothing.
TEST(StalledOutput, ASignalEndsAStatusLineBlockedInsideTheTurnAndFreesTheTurn) {
    if (!std::filesystem::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    TempDir dir;
    const demo::Node node = demo::writeDemoNode((dir.path / "node").string());
    const std::string pidFile = dir.file("traced.pid");
    const std::string traceFile = dir.file("trace");
    Pipe out;
    ASSERT_GE(out.fds[0], 0);
    // The probe waits an hour for the reader, so that only the signal can end the wait.
    const pid_t tracer = start(
        {kStrace,
         {"-o", traceFile, "-e", "trace=openat", "-e", "inject=openat:signal=STOP", "-P",
          node.concordDir + "/USERINFO.IDX", "/bin/sh", "-c",
          "echo $$ > " + pidFile + " && exec \"$0\" \"$@\"", RELAYDEX_FAULT_PROBE_BINARY, "/D0"},
         nodeEnv(node, 1, {"RELAYDEX_TEST_OUTPUT_WAIT=3600", "ASAN_OPTIONS=detect_leaks=0"}),
         node.root,
         out.fds[1]});
    const pid_t run = tracedPid(pidFile, tracer);
    ASSERT_GT(run, 0);
    std::string shown;
    ASSERT_TRUE(waitUntil(run, [&] {
        shown += drain(out.fds[0]);
        return stoppedUnderTrace(traceFile);
    }));
    shown += drain(out.fds[0]);
    EXPECT_NE(shown.find("+ Attempting to look up "), std::string::npos) << shown;
    fillPipe(out.fds[1]);
    ASSERT_EQ(::kill(run, SIGCONT), 0);
    ASSERT_TRUE(waitUntil(run, [&] { return blockedInOutput(run); }));

    // Another line starts while the first holds the turn; then the first is stopped.
    const std::string secondOut = dir.file("second.out");
    const int secondFd = ::open(secondOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(secondFd, 0);
    const pid_t second =
        start({RELAYDEX_BINARY, {"/NOWAIT"}, nodeEnv(node, 2), node.root, secondFd});
    ::close(secondFd);
    ASSERT_EQ(::kill(run, SIGTERM), 0);

    const std::optional<int> code = exitCodeOf(tracer);
    ASSERT_TRUE(code) << "the signal did not end the blocked status line";
    EXPECT_EQ(*code, 5);
    const std::optional<int> secondCode = exitCodeOf(second);
    const std::string secondShown = readBytesOf(secondOut);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0) << secondShown;
    EXPECT_EQ(secondShown.find("it's locked"), std::string::npos) << secondShown;
    EXPECT_FALSE(exists(node.concordDir + "/RELAYDEX.001")) << "the stopped run added nothing";
    EXPECT_TRUE(exists(node.concordDir + "/RELAYDEX.002"));
}

// A pseudo-terminal whose output has been stopped with Ctrl+S.
struct StoppedTerminal {
    int master = -1;
    int slave = -1;
    std::string slavePath;
    StoppedTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        ::tcgetattr(slave, &mode);
        mode.c_iflag |= IXON;
        ::tcsetattr(slave, TCSANOW, &mode);
        stop();
    }
    ~StoppedTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    void stop() const {
        if (::write(master, "\x13", 1) != 1) std::perror("Ctrl+S");
    }
    void resume() const {
        if (::write(master, "\x11", 1) != 1) std::perror("Ctrl+Q");
    }
    // What the terminal shows, as far as it came by now.
    std::string shown() const { return drain(master); }
};

TEST(StalledOutput, APlainRunOnATerminalStoppedWithCtrlSEndsAllTheSame) {
    TempDir dir;
    const demo::Node node = demo::writeDemoNode((dir.path / "node").string());
    const StoppedTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const pid_t pid = start(
        {RELAYDEX_BINARY, {"/D0"}, nodeEnv(node, 1, {"TERM=dumb"}), node.root, terminal.slave});
    const std::optional<int> code = exitCodeOf(pid);
    ASSERT_TRUE(code) << "the run hung on the stopped terminal";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(exists(node.concordDir + "/RELAYDEX.001"));
    terminal.resume();
}

// The log of /F on a terminal stopped with Ctrl+S: the line waits for it,
// and goes on when the terminal does; a signal ends the wait.
TEST(StalledOutput, ALogOnAStoppedTerminalWaitsForItUntilASignalComes) {
    struct Case {
        const char* name;
        bool resume;
        int exitCode;
    };
    const Case cases[] = {{"Ctrl+Q", true, 0}, {"SIGTERM", false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const demo::Node node = demo::writeDemoNode((dir.path / "node").string());
        const StoppedTerminal terminal;
        ASSERT_GE(terminal.slave, 0);
        const std::string outFile = dir.file("run.out");
        const int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(outFd, 0);
        const pid_t pid = start({RELAYDEX_FAULT_PROBE_BINARY,
                                 {"/NOWAIT", "/L0", "/F" + terminal.slavePath},
                                 nodeEnv(node, 1, {"RELAYDEX_TEST_OUTPUT_WAIT=3600"}),
                                 node.root,
                                 outFd});
        ::close(outFd);
        const bool blocked = waitUntil(pid, [&] { return blockedInOutput(pid); });
        if (c.resume) {
            terminal.resume();
        } else {
            ::kill(pid, SIGTERM);
        }
        const std::optional<int> code = exitCodeOf(pid);
        const std::string shown = readBytesOf(outFile);
        EXPECT_TRUE(blocked) << shown;
        ASSERT_TRUE(code) << "the run hung on its log";
        EXPECT_EQ(*code, c.exitCode) << shown;
        EXPECT_EQ(exists(node.concordDir + "/RELAYDEX.001"), c.exitCode == 0);
        if (c.resume) {
            EXPECT_NE(terminal.shown().find("Relaydex active for"), std::string::npos);
        } else {
            EXPECT_NE(shown.find("! Ctrl-Break detected, aborting..."), std::string::npos) << shown;
        }
        terminal.resume();
    }
}

}  // namespace
