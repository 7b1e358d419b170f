#pragma once
// A second process that appends fixed blocks to a file for as long as the
// test's own writer runs, as a mailer on another line would.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace mailer_test {

class ConcurrentAppender {
  public:
    // Starts appending `block` to `nativePath` and returns once the child runs.
    ConcurrentAppender(const std::string& nativePath, std::string block) {
        int ready[2];
        int stop[2];
        int result[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(result[0]);
            runChild(nativePath, block, ready[1], stop[0], result[1]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(result[1]);
        stopFd_ = stop[1];
        resultFd_ = result[0];
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("appender did not start");
        ::close(ready[0]);
    }

    ~ConcurrentAppender() {
        if (pid_ > 0) finish();
    }

    // Stops the child and gives the number of blocks it appended.
    std::uint64_t finish() {
        ::close(stopFd_);
        std::uint64_t count = 0;
        if (::read(resultFd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
            count = UINT64_MAX;
        }
        ::close(resultFd_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return count;
    }

    ConcurrentAppender(const ConcurrentAppender&) = delete;
    ConcurrentAppender& operator=(const ConcurrentAppender&) = delete;

  private:
    [[noreturn]] static void runChild(const std::string& path, const std::string& block,
                                      int readyFd, int stopFd, int resultFd) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        std::uint64_t count = 0;
        const char go = 1;
        if (fd < 0 || ::write(readyFd, &go, 1) != 1) ::_exit(1);
        // Bounded, so that a parent that never stops us cannot fill the disk.
        for (std::uint64_t i = 0; i < 200000; ++i) {
            pollfd stopPoll{stopFd, POLLIN, 0};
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

    pid_t pid_ = -1;
    int stopFd_ = -1;
    int resultFd_ = -1;
};

}  // namespace mailer_test
