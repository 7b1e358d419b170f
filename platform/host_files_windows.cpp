// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/host_files.h"

#include <cstdlib>

namespace platform {

HostFile openHostFile(const std::string& path) {
    std::abort();
}

HostFile standardInputAsFile(const std::string& temporaryDirectory) {
    std::abort();
}

ReadResult readAtInto(NativeHandle handle, char* into, std::size_t count, std::uint64_t offset, std::string& error) {
    std::abort();
}

NativeHandle standardOutputHandle() {
    std::abort();
}

unsigned usableProcessors() {
    std::abort();
}

}  // namespace platform
