#include "e2e/node_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace e2erun {
namespace {

constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr rlim_t kStackLimitBytes = 8 << 20;

[[noreturn]] void becomeProgram(const Invocation& invocation, int out, int err) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (!invocation.directory.empty() && ::chdir(invocation.directory.c_str()) != 0) ::_exit(126);
    // A stack overflow must end at a limit, not in the machine's memory.
    rlimit stack{};
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 &&
        (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > kStackLimitBytes)) {
        stack.rlim_cur = kStackLimitBytes;
        ::setrlimit(RLIMIT_STACK, &stack);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : invocation.env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{invocation.program};
    argText.insert(argText.end(), invocation.args.begin(), invocation.args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execve(invocation.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

Lines linesOf(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Outcome runProgram(const Invocation& invocation) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) becomeProgram(invocation, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);

    std::string text[2];
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    bool timedOut = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                text[i].append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    if (timedOut) ::kill(pid, SIGKILL);
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);

    Outcome outcome;
    if (!timedOut && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        text[1] += "\n<killed by signal " + std::to_string(WTERMSIG(status)) + ">";
    outcome.lines = linesOf(text[0]);
    outcome.errors = text[1];
    return outcome;
}

bool hasLine(const Outcome& outcome, std::string_view line) {
    return std::find(outcome.lines.begin(), outcome.lines.end(), line) != outcome.lines.end();
}

bool hasLineStarting(const Outcome& outcome, std::string_view start) {
    return std::any_of(outcome.lines.begin(), outcome.lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

std::string shown(const Outcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exitCode) + ", output:\n";
    for (const std::string& line : outcome.lines) text += "  " + line + "\n";
    if (!outcome.errors.empty()) text += "standard error:\n" + outcome.errors + "\n";
    return text;
}

std::uint32_t numberAt(const std::string& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = value * 256 + static_cast<unsigned char>(bytes.at(offset + i - 1));
    }
    return value;
}

std::string utf8(std::string_view cp437) {
    // The letters above 0x7F that the demo node's names use.
    static constexpr std::pair<char, std::string_view> kLetters[] = {
        {'\x81', "\xC3\xBC"}, {'\x82', "\xC3\xA9"}, {'\x84', "\xC3\xA4"}, {'\x94', "\xC3\xB6"}};
    std::string text;
    for (char c : cp437) {
        if (static_cast<unsigned char>(c) < 0x80) {
            text += c;
            continue;
        }
        const auto* letter = std::find_if(std::begin(kLetters), std::end(kLetters),
                                          [c](const auto& entry) { return entry.first == c; });
        if (letter == std::end(kLetters)) throw std::runtime_error("no UTF-8 here");
        text += letter->second;
    }
    return text;
}

}  // namespace e2erun
