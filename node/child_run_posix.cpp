#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "node/child_run.h"
#include "platform/files_posix_shared.h"

namespace node {
namespace {

volatile std::sig_atomic_t stopAsked = 0;
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    stopAsked = 1;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int pollMilliseconds(double seconds) {
    if (seconds <= 0) return 0;
    if (seconds > 3600) return 3600 * 1000;
    return static_cast<int>(seconds * 1000) + 1;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A descriptor that becomes readable when the child ends; -1 where the system
// has none (the wait then looks every few milliseconds).
int childDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    return -1;
}

// In the child, between fork and exec: only calls safe there.
[[noreturn]] void execChild(const ChildRun& run, char** argv, char** envp, int nullFd, int outputFd,
                            int errorPipe) {
    ::setpgid(0, 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    ::dup2(nullFd, 0);
    ::dup2(outputFd, 1);
    ::execve(run.program.c_str(), argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

struct Waiting {
    pid_t pid = -1;
    int outputRead = -1;
    int childFd = -1;
    bool exited = false;
    int status = 0;
};

// False once nothing more came: at the end of the output, or for now.
bool readSome(Waiting& w, ChildEnd& end) {
    char buffer[4096];
    const ssize_t got = ::read(w.outputRead, buffer, sizeof buffer);
    if (got > 0) {
        end.output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(w.outputRead);
        w.outputRead = -1;
    }
    return false;
}

bool reap(Waiting& w, bool block) {
    pid_t got;
    do {
        got = ::waitpid(w.pid, &w.status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == w.pid || (got < 0 && errno == ECHILD)) w.exited = true;
    return w.exited;
}

// Waits for the child's end and its output; at the deadline, or when a stop
// is asked for, asks its group to end, and kills it after a grace time.
void waitFor(Waiting& w, const ChildRun& run, ChildEnd& end) {
    double deadline = monotonicSeconds() + run.timeoutSeconds;
    bool asked = false;
    while (!w.exited) {
        pollfd fds[3] = {{w.outputRead, POLLIN, 0},
                         {w.childFd, POLLIN, 0},
                         {asked ? -1 : stopPipe[0], POLLIN, 0}};
        int wait = pollMilliseconds(deadline - monotonicSeconds());
        if (w.childFd < 0) wait = std::min(wait, 20);
        if (::poll(fds, 3, wait) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) readSome(w, end);
        if ((w.childFd < 0 || fds[1].revents != 0) && reap(w, false)) break;
        if (monotonicSeconds() < deadline && (asked || !stopAsked)) continue;
        if (asked) {
            ::kill(-w.pid, SIGKILL);
            deadline = monotonicSeconds() + 3600;
            continue;
        }
        (stopAsked ? end.stopped : end.timedOut) = true;
        ::kill(-w.pid, SIGTERM);
        asked = true;
        deadline = monotonicSeconds() + kEndGraceSeconds;
    }
    if (!w.exited) reap(w, true);
    // What the child wrote is in the pipe now; whatever it left running and
    // still holding the pipe is not waited for.
    if (w.outputRead >= 0) {
        ::fcntl(w.outputRead, F_SETFL, O_NONBLOCK);
        while (readSome(w, end)) {
        }
        if (w.outputRead >= 0) ::close(w.outputRead);
        w.outputRead = -1;
    }
    // A run cut short leaves nothing of its own behind.
    if (asked) ::kill(-w.pid, SIGKILL);
}

// The error of a failed exec, which the child sends back; 0 once the pipe
// closed on a successful one.
int execErrorOf(int errorPipe) {
    int error = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void fillEnd(ChildEnd& end, int status, int execError) {
    if (execError != 0) {
        end.exitCode = 5;
        end.startError = std::strerror(execError);
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    } else {
        end.exitCode = 5;
        if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    }
}

}  // namespace

void installStopSignals() {
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the node file's lock gives way to the signal.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() {
    return stopAsked != 0;
}

platform::NativeHandle stopHandle() {
    return platform::posix::handleOf(stopPipe[0]);
}

bool pauseSeconds(double seconds) {
    const double until = monotonicSeconds() + seconds;
    while (!stopAsked) {
        const double left = until - monotonicSeconds();
        if (left <= 0) return true;
        pollfd fd{stopPipe[0], POLLIN, 0};
        ::poll(&fd, stopPipe[0] < 0 ? 0 : 1, pollMilliseconds(left));
    }
    return false;
}

ChildEnd runChild(const ChildRun& run) {
    ChildEnd end;
    std::vector<std::string> argvTexts{run.program};
    argvTexts.insert(argvTexts.end(), run.args.begin(), run.args.end());
    std::vector<std::string> envTexts = run.environment;
    std::vector<char*> argv = pointersTo(argvTexts);
    std::vector<char*> envp = pointersTo(envTexts);

    int output[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool captured = !platform::isValid(run.outputFd);
    if (nullFd < 0 || (captured && ::pipe2(output, O_CLOEXEC) != 0) ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        end.exitCode = 5;
        end.startError = std::strerror(errno);
        for (const int fd : {nullFd, output[0], output[1], errorPipe[0], errorPipe[1]}) {
            if (fd >= 0) ::close(fd);
        }
        return end;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        execChild(run, argv.data(), envp.data(), nullFd,
                  captured ? output[1] : platform::posix::descriptor(run.outputFd), errorPipe[1]);
    }
    const int forkError = errno;
    ::close(nullFd);
    ::close(errorPipe[1]);
    if (captured) ::close(output[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        if (captured) ::close(output[0]);
        end.exitCode = 5;
        end.startError = std::strerror(forkError);
        return end;
    }
    // Both sides set the group, so that it stands before either uses it.
    ::setpgid(pid, pid);
    const int execError = execErrorOf(errorPipe[0]);

    Waiting w;
    w.pid = pid;
    w.outputRead = captured ? output[0] : -1;
    w.childFd = childDescriptor(pid);
    waitFor(w, run, end);
    if (w.childFd >= 0) ::close(w.childFd);
    if (w.outputRead >= 0) ::close(w.outputRead);
    fillEnd(end, w.status, execError);
    return end;
}

}  // namespace node
