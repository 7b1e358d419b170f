#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/system_files.h"

namespace {

std::mutex heldLock;
std::map<std::string, HANDLE> held;

}  // namespace

std::size_t openDescriptors() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) {
        throw std::runtime_error("GetProcessHandleCount failed");
    }
    return count;
}

// A file held open without sharing, as another line's mailer holds one: every
// other open of it is refused. (A directory would be a missing file here, as
// on POSIX.) The handle is counted before the code under test runs.
void putUnopenable(const std::string& nativePath) {
    const HANDLE file =
        CreateFileW(std::filesystem::path(nativePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold " + nativePath);
    }
    const std::lock_guard<std::mutex> guard(heldLock);
    const auto [at, added] = held.emplace(nativePath, file);
    if (!added) {
        CloseHandle(file);
        throw std::runtime_error("already held: " + nativePath);
    }
}

void releaseUnopenable(const std::string& nativePrefix) {
    const std::lock_guard<std::mutex> guard(heldLock);
    for (auto it = held.lower_bound(nativePrefix);
         it != held.end() && it->first.starts_with(nativePrefix);) {
        CloseHandle(it->second);
        it = held.erase(it);
    }
}
