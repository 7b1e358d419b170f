#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "support/system_files.h"

std::size_t openDescriptors() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) {
        throw std::runtime_error("GetProcessHandleCount failed");
    }
    return count;
}

// A directory: a file open of one fails without backup semantics, and it holds
// no handle of this process that the descriptor counts would see.
void putUnopenable(const std::string& nativePath) {
    if (!std::filesystem::create_directory(nativePath)) {
        throw std::runtime_error("cannot make a directory at " + nativePath);
    }
}
