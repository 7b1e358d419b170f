#pragma once
// The process: environment, program file, host version, free memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct Environment {
    // Absent when the variable is not set.
    std::function<std::optional<std::string>(const std::string& name)> get;
};

Environment systemEnvironment();

// Full path of the program file as the operating system reports it.
std::string programFilePath();

struct HostVersion {
    bool dos = false;  // a DOS version pair: major in the low byte of the word
    int major = 0;
    int minor = 0;
    std::string name;  // the host's own name and release, e.g. "Linux 6.1.0"
};
HostVersion hostVersion();

// Memory left for the program's data, in kilobytes.
std::uint64_t freeMemoryKilobytes();

}  // namespace platform
