#pragma once
// The process: environment, program file, host version, free memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Environment {
    // Absent when the variable is not set.
    std::function<std::optional<std::string>(const std::string& name)> get;
};

Environment systemEnvironment();

// The program's arguments after its name, as code page 437 bytes where the
// system gives them in another form; `argc` and `argv` as main received them.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Full path of the program file as the operating system reports it.
std::string programFilePath();
// The directory the process works in; absent when the system cannot say.
std::optional<std::string> currentDirectory();

struct HostVersion {
    bool dos = false;  // a DOS version pair: major in the low byte of the word
    int major = 0;
    int minor = 0;
    std::string name;  // the host's own name and release, e.g. "Linux 6.1.0"
};
HostVersion hostVersion();

// Opens /dev/null on whichever of descriptors 0 to 2 is closed, so that no
// file the run opens later gets one of them and receives its status lines.
void ensureStandardDescriptors();
// A run is short: the heap grows in larger steps and is not handed back
// before the process ends, each step being a system call.
void keepHeapForTheRun();

// Memory left for the program's data, in kilobytes. On Linux the smaller of
// MemAvailable and the soft address-space and data limits that are set.
std::uint64_t freeMemoryKilobytes();

// The pieces of the two above, apart from the system calls.
HostVersion hostVersionFrom(std::string_view sysname, std::string_view release);
std::optional<std::uint64_t> memAvailableKilobytes(std::string_view meminfo);
std::uint64_t availableKilobytes(std::optional<std::uint64_t> memAvailable,
                                 std::optional<std::uint64_t> addressSpaceLimit,
                                 std::optional<std::uint64_t> dataLimit);

// Whether the processor multiplies without carries (PCLMULQDQ on x86-64).
// Taken from what the C runtime found at start-up where it tells: asking the
// processor again costs microseconds in a virtual machine.
bool processorMultipliesWithoutCarries();

}  // namespace platform
