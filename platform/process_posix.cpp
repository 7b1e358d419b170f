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

// glibc tells what it found of the processor; its header declares that with
// C's _Bool, which clang's C++ does not know, so clang asks the processor.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#define RELAYDEX_PROCESSOR_FROM_GLIBC 1
#include <sys/platform/x86.h>
#elif defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/process.h"

namespace platform {
namespace {

std::optional<std::string> getVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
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

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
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

std::optional<std::string> currentDirectory() {
    std::string path(256, '\0');
    for (;;) {
        if (::getcwd(path.data(), path.size()) != nullptr) {
            path.resize(std::char_traits<char>::length(path.data()));
            return path;
        }
        if (errno != ERANGE) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

HostVersion hostVersion() {
    utsname host{};
    if (::uname(&host) != 0) return {};
    return hostVersionFrom(host.sysname, host.release);
}

std::uint64_t freeMemoryKilobytes() {
    std::optional<std::uint64_t> memAvailable = memAvailableKilobytes(readMeminfo());
    // Kernels before 3.14 have no MemAvailable line.
    if (!memAvailable) memAvailable = availablePhysicalKilobytes();
    return availableKilobytes(memAvailable, limitKilobytes(RLIMIT_AS), limitKilobytes(RLIMIT_DATA));
}

bool processorMultipliesWithoutCarries() {
#if defined(RELAYDEX_PROCESSOR_FROM_GLIBC)
    return CPU_FEATURE_ACTIVE(PCLMULQDQ);
#elif defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0;
#else
    return false;
#endif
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
