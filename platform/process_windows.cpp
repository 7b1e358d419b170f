// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/process.h"

#include <cstdlib>

namespace platform {

Environment systemEnvironment() {
    std::abort();
}

std::string programFilePath() {
    std::abort();
}

HostVersion hostVersion() {
    std::abort();
}

void ensureStandardDescriptors() {
    std::abort();
}

void keepHeapForTheRun() {
    std::abort();
}

std::uint64_t freeMemoryKilobytes() {
    std::abort();
}

}  // namespace platform
