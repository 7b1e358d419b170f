/*
 * Forks a child that appends blocks to the file until it is told to stop, and talks to it over
 * three pipes. The child sends one byte on the ready pipe once the file is open, which lets the
 * constructor return. Closing the write end of the stop pipe ends the loop, and the child then
 * sends its block count on the result pipe. finish() must close, read and reap in that order, and
 * may run only once.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "concurrent_append.h"

namespace mailer_test {

struct ConcurrentAppender::Writer {
    pid_t pid = -1;
    int stopFd = -1;
    int resultFd = -1;
};

namespace {

[[noreturn]] void runChild(const std::string& path, const std::string& block, int readyFd,
                           int stopFd, int resultFd) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    std::uint64_t count = 0;
    const char go = 1;
    // _exit leaves out the exit handlers and buffered output copied from the test process, which
    // would otherwise run or appear twice.
    if (fd < 0 || ::write(readyFd, &go, 1) != 1) ::_exit(1);
    for (std::uint64_t i = 0; i < kMostBlocks; ++i) {
        pollfd stopPoll{stopFd, POLLIN, 0};
        // A zero timeout only looks: the result stays 0 while the parent holds its end open, and
        // closing that end counts as an event.
        if (::poll(&stopPoll, 1, 0) != 0) break;
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::_exit(1);
        }
        ++count;
    }
    if (::write(resultFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace

// Another process, as a mailer on another line is: its locks and its
// appends are not this process's own.
ConcurrentAppender::ConcurrentAppender(const std::string& nativePath, std::string block)
    : writer_(std::make_unique<Writer>()) {
    int ready[2];
    int stop[2];
    int result[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) {
        throw std::runtime_error("pipe failed");
    }
    writer_->pid = ::fork();
    if (writer_->pid < 0) throw std::runtime_error("fork failed");
    // The child must close its copy of stop[1], or its own open write end would hide the parent's
    // close and the loop would run on to kMostBlocks.
    if (writer_->pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        ::close(result[0]);
        runChild(nativePath, block, ready[1], stop[0], result[1]);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ::close(result[1]);
    writer_->stopFd = stop[1];
    writer_->resultFd = result[0];
    char byte = 0;
    // The parent has closed its copy of ready[1], so a child that exits early gives end of file
    // here instead of an endless wait.
    if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("appender did not start");
    ::close(ready[0]);
}

ConcurrentAppender::~ConcurrentAppender() {
    if (writer_->pid > 0) finish();
}

std::uint64_t ConcurrentAppender::finish() {
    ::close(writer_->stopFd);
    std::uint64_t count = 0;
    // A child that failed exits without sending a count, so the read gives 0 bytes and the result
    // becomes UINT64_MAX.
    if (::read(writer_->resultFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        count = UINT64_MAX;
    }
    ::close(writer_->resultFd);
    int status = 0;
    ::waitpid(writer_->pid, &status, 0);
    // Tells the destructor that the child is already reaped and the descriptors are closed.
    writer_->pid = -1;
    return count;
}

}  // namespace mailer_test
