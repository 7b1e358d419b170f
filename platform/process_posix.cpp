// The process on Linux: environment, program file, kernel release, memory.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

std::optional<std::string> getVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int leadingNumber(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (!isDigit(c) || value > 100'000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::uint64_t> limitKilobytes(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur) / 1024;
}

std::optional<std::uint64_t> availablePhysicalKilobytes() {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1024;
}

// The file up to its MemAvailable line (read on to the end when it has none):
// the line comes third, so one read usually holds it.
std::string readMeminfo() {
    std::string text;
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(piece, static_cast<std::size_t>(n));
        const std::size_t line = text.find("MemAvailable:");
        if (line != std::string::npos && text.find('\n', line) != std::string::npos) break;
    }
    ::close(fd);
    return text;
}

}  // namespace

Environment systemEnvironment() {
    return Environment{getVariable};
}

std::string programFilePath() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HostVersion hostVersionFrom(std::string_view sysname, std::string_view release) {
    std::size_t end = 0;
    while (end < release.size() && (isDigit(release[end]) || release[end] == '.')) ++end;
    std::string_view numeric = release.substr(0, end);
    HostVersion version;
    version.major = leadingNumber(numeric);
    if (std::size_t dot = numeric.find('.'); dot != std::string_view::npos) {
        version.minor = leadingNumber(numeric.substr(dot + 1));
    }
    version.name = std::string(sysname);
    if (!numeric.empty()) {
        version.name += ' ';
        version.name.append(numeric);
    }
    return version;
}

HostVersion hostVersion() {
    utsname host{};
    if (::uname(&host) != 0) return {};
    return hostVersionFrom(host.sysname, host.release);
}

std::optional<std::uint64_t> memAvailableKilobytes(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || !isDigit(line.front())) return std::nullopt;
        std::uint64_t kilobytes = 0;
        for (char c : line) {
            if (!isDigit(c)) break;
            if (kilobytes > (UINT64_MAX - 9) / 10) return std::nullopt;
            kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return kilobytes;
    }
    return std::nullopt;
}

std::uint64_t availableKilobytes(std::optional<std::uint64_t> memAvailable,
                                 std::optional<std::uint64_t> addressSpaceLimit,
                                 std::optional<std::uint64_t> dataLimit) {
    std::optional<std::uint64_t> smallest = memAvailable;
    for (std::optional<std::uint64_t> limit : {addressSpaceLimit, dataLimit}) {
        if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    }
    return smallest.value_or(0);
}

std::uint64_t freeMemoryKilobytes() {
    std::optional<std::uint64_t> memAvailable = memAvailableKilobytes(readMeminfo());
    // Kernels before 3.14 have no MemAvailable line.
    if (!memAvailable) memAvailable = availablePhysicalKilobytes();
    return availableKilobytes(memAvailable, limitKilobytes(RLIMIT_AS), limitKilobytes(RLIMIT_DATA));
}

void keepHeapForTheRun() {
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void ensureStandardDescriptors() {
    // One look at all three: a closed one reports POLLNVAL.
    pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(fds, 3, 0) <= 0) return;
    for (const pollfd& p : fds) {
        if ((p.revents & POLLNVAL) == 0) continue;
        // The lowest free descriptor is the closed one.
        const int opened = ::open("/dev/null", p.fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != p.fd) ::close(opened);
    }
}

}  // namespace platform
