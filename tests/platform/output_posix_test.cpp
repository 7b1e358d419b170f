#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/output.h"
#include "platform/terminal.h"

namespace {

constexpr std::size_t kPage = 4096;

// A pipe of two pages whose write end never blocks, full but for `freePages`
// (a pipe makes room a page at a time).
struct FullPipe {
    int fds[2] = {-1, -1};
    explicit FullPipe(std::size_t freePages) {
        if (::pipe2(fds, O_NONBLOCK) != 0) return;
        ::fcntl(fds[1], F_SETPIPE_SZ, 2 * kPage);
        const std::string block(kPage, 'x');
        while (::write(fds[1], block.data(), block.size()) > 0) {
        }
        char buffer[kPage];
        for (std::size_t i = 0; i < freePages; ++i) {
            if (::read(fds[0], buffer, sizeof buffer) != static_cast<ssize_t>(kPage)) return;
        }
    }
    ~FullPipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
};

// Runs `body` in a child, so that the wait setting and a given-up standard
// output stay there; its exit code.
template <typename Body>
int inChild(Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An hour's wait: a test that waits at all hangs instead of passing.
constexpr double kForever = 3600;

TEST(OutputWithin, WhatFitsGoesOutWholeAndNothingWaitsOnceTheRunStops) {
    struct Case {
        const char* name;
        std::size_t freePages;
        std::size_t bytes;
        bool signal;
        bool stopped;
        std::size_t moved;
    };
    const Case cases[] = {
        {"room for all", 1, 100, false, false, 100},
        {"room for part, a signal waiting", 1, 6000, true, false, kPage},
        {"no room, a signal waiting", 0, 100, true, false, 0},
        {"room for part, waits stopped", 1, 6000, false, true, kPage},
        {"no room, waits stopped", 0, 100, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int code = inChild([&] {
            FullPipe pipe(c.freePages);
            platform::setOutputWaitSeconds(kForever);
            platform::installSignalKeys();
            if (c.signal) ::raise(SIGTERM);
            if (c.stopped) platform::stopOutputWaits();
            const std::size_t moved = platform::writeWithin({}, platform::NativeHandle{pipe.fds[1]},
                                                            std::string(c.bytes, 'b'));
            return moved == c.moved ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(OutputWithin, TheRunsLimitCutsTheWriteAsForFiles) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    platform::FileIo io;
    io.maxBytesPerWrite = 3;
    EXPECT_EQ(platform::writeWithin(io, platform::NativeHandle{ends[1]}, "ABCDEFG"), 3u);
    char buffer[8] = {};
    EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer), "ABC");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(OutputWithin, AReaderThatTakesNothingInTimeCutsTheLineAndStandardOutputIsGivenUp) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int code = inChild([&] {
        ::dup2(ends[1], STDOUT_FILENO);
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPage);
        platform::setOutputWaitSeconds(0);
        // Room for the first line only; a pipe takes the second whole or not at all.
        const std::string first(kPage - 6, 'a');
        if (!platform::sendToStandardOutput(first + "\n")) return 1;
        if (platform::sendToStandardOutput("second line\n")) return 2;
        // The reader takes up again: the run has given up all the same.
        char buffer[8192];
        if (::read(ends[0], buffer, sizeof buffer) != static_cast<ssize_t>(kPage - 5)) return 3;
        if (platform::sendToStandardOutput("third\n")) return 4;
        // The standard output the shell shares has stayed blocking.
        return (::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 5;
    });
    EXPECT_EQ(code, 0) << "1 first line, 2 not cut, 3 what the reader got, 4 not given up, "
                          "5 shared description changed";
    char buffer[8192];
    ::close(ends[1]);
    const ssize_t rest = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(rest, 0) << "nothing after the first line";
}

// The lowest descriptor free: it moves up when the output keeps one of its own.
int lowestFreeDescriptor() {
    const int probe = ::dup(STDERR_FILENO);
    ::close(probe);
    return probe;
}

// A pipe (or terminal) gets a description of its own that may be
// non-blocking; the null device, which never makes a writer wait, is written
// through the shared one.
TEST(OutputWithin, OnlyAStandardOutputThatMayMakeTheRunWaitGetsADescriptionOfItsOwn) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct Case {
        const char* what;
        int fd;
        int moreDescriptors;
    };
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const Case cases[] = {{"the null device", null, 0}, {"a pipe", ends[1], 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int code = inChild([&] {
            ::dup2(c.fd, STDOUT_FILENO);
            const int before = lowestFreeDescriptor();
            if (!platform::sendToStandardOutput("a line\n")) return 1;
            if (!platform::sendToStandardOutput("another\n")) return 2;
            return lowestFreeDescriptor() - before == c.moreDescriptors ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "1, 2 a line not taken, 3 descriptors";
    }
    ::close(null);
    ::close(ends[1]);
    char buffer[64];
    EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 15) << "both lines through the pipe";
    ::close(ends[0]);
}

}  // namespace
