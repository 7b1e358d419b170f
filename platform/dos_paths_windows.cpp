// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/files.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> resolvePath(const NameResolver& names, std::string_view dosName) {
    std::abort();
}

void rememberSpelling(NameResolver& names, std::string_view nativeDirectory) {
    std::abort();
}

std::optional<std::string> unmappedDriveVariable(std::string_view dosName) {
    std::abort();
}

}  // namespace platform
