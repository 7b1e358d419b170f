// What the process's figures are made of, apart from the system calls that
// fetch them.

#include "platform/process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int leadingNumber(std::string_view text) {
    int value = 0;
    for (char c : text) {
        // The check runs before each digit is added, so the result stays at or below 1000009 and
        // cannot overflow an int; "12345678" stops at 123456. Text without a leading digit gives
        // 0.
        if (!isDigit(c) || value > 100'000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Keeps only the leading digits and dots of the release: "6.1.0-13-amd64" gives major 6, minor 1
// and, with "Linux", the name "Linux 6.1.0". An empty release leaves both numbers 0 and the name
// without a trailing space.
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

std::optional<std::uint64_t> memAvailableKilobytes(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        // Moved on before the key test, so that `continue` reaches the next line; after a last
        // line without a newline it lies past the end and stops the loop.
        at = end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() || !isDigit(line.front())) return std::nullopt;
        std::uint64_t kilobytes = 0;
        for (char c : line) {
            if (!isDigit(c)) break;
            // Leaves room for any next digit, so the multiplication and addition below cannot wrap
            // round.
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
        // An absent limit does not count, and a present one stands in for an absent memory figure:
        // 8000, absent and 3000 give 3000.
        if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    }
    return smallest.value_or(0);
}

}  // namespace platform
