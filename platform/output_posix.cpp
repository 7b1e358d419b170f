// Writes that wait for a slow reader with poll and a deadline, never in a
// blocking write.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/files_posix_shared.h"
#include "platform/output.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Read by signal handlers too: plain values, set outside them.
volatile std::sig_atomic_t waitsStopped = 0;
double waitSeconds = kOutputWaitSeconds;

struct Target {
    int fd = STDOUT_FILENO;
    bool socket = false;
    // The descriptor may block: write only what poll says there is room for.
    bool pollFirst = true;
};

Target standardOutput;
bool standardOutputPrepared = false;
volatile std::sig_atomic_t standardOutputGivenUp = 0;

double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool stopping() {
    return waitsStopped != 0 || signalKeyPending();
}

// Waits until the descriptor takes bytes or the deadline passes; does not
// wait at all once the run is stopping.
bool waitForRoom(int fd, double deadline) {
    for (;;) {
        const bool stop = stopping();
        const double left = deadline - now();
        if (!stop && left <= 0) return false;
        const int ms = stop ? 0 : static_cast<int>(std::min(left, 3600.0) * 1000) + 1;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, ms);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR || stopping()) return false;
    }
}

std::size_t writeTarget(const Target& target, const char* bytes, std::size_t count) {
    const double deadline = now() + waitSeconds;
    std::size_t moved = 0;
    while (moved < count) {
        std::size_t piece = count - moved;
        if (target.pollFirst) {
            if (!waitForRoom(target.fd, deadline)) break;
            // A pipe with room takes this much without blocking.
            piece = std::min<std::size_t>(piece, PIPE_BUF);
        }
        const ssize_t n = target.socket
                              ? ::send(target.fd, bytes + moved, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(target.fd, bytes + moved, piece);
        if (n > 0) {
            moved += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && !stopping()) continue;
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!full || target.pollFirst || stopping()) break;
        if (!waitForRoom(target.fd, deadline)) break;
    }
    return moved;
}

// The null device takes every write at once: nothing to wait for, nothing
// to make non-blocking.
bool isNullDevice(const struct stat& st) {
#ifdef __linux__
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
#else
    (void)st;
    return false;
#endif
}

Target targetOf(int fd, const struct stat& st) {
    Target target;
    target.fd = fd;
    if (S_ISREG(st.st_mode) || isNullDevice(st)) {
        target.pollFirst = false;
    } else if (S_ISSOCK(st.st_mode)) {
        target.socket = true;
        target.pollFirst = false;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        target.pollFirst = flags < 0 || (flags & O_NONBLOCK) == 0;
    }
    return target;
}

}  // namespace

std::size_t writeWithin(const FileIo& io, NativeHandle handle, std::string_view bytes) {
    // The handles of openFile and openAppending never block.
    Target target;
    target.fd = posix::descriptor(handle);
    target.pollFirst = false;
    return writeTarget(target, bytes.data(), std::min(bytes.size(), io.maxBytesPerWrite));
}

void stopOutputWaits() {
    waitsStopped = 1;
}

void setOutputWaitSeconds(double seconds) {
    waitSeconds = seconds;
}

void prepareStandardOutput() {
    if (standardOutputPrepared) return;
    standardOutputPrepared = true;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) {
        standardOutput = Target{};
        return;
    }
    if ((S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) && !isNullDevice(st)) {
        // A description of its own can be non-blocking without changing the
        // one the shell and the rest of a pipeline share.
        const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            standardOutput = Target{own, false, false};
            return;
        }
    }
    standardOutput = targetOf(STDOUT_FILENO, st);
}

bool sendToStandardOutput(std::string_view bytes) {
    prepareStandardOutput();
    if (standardOutputGivenUp != 0) return false;
    if (writeTarget(standardOutput, bytes.data(), bytes.size()) == bytes.size()) return true;
    standardOutputGivenUp = 1;
    return false;
}

void sendToStandardOutputFromHandler(const char* bytes, std::size_t count) {
    // Tried even after a cut line: the terminal's mode and cursor matter more.
    writeTarget(standardOutput, bytes, count);
}

}  // namespace platform
