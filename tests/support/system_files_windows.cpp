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

// The handles of the process, told by asking after each of the lowest 4096
// handle values: a new handle takes the lowest free value, so a leaked one
// shows there. (Wine answers GetProcessHandleCount with 0 whatever is open.)
// The files held by putUnopenable stand for another process's: not counted.
std::size_t openDescriptors() {
    // The first named object a process makes leaves the system a handle to
    // the directory of such objects, kept for the process's life: made once
    // here, so that a run's first turn does not count as a leak.
    static const bool namedObjectsOpened = [] {
        CloseHandle(CreateMutexW(nullptr, FALSE, L"Local\\relaydex-tests-handle-count"));
        return true;
    }();
    (void)namedObjectsOpened;
    constexpr ULONG_PTR kHandleStep = 4;
    constexpr ULONG_PTR kLowestValues = 4096;
    std::size_t count = 0;
    for (ULONG_PTR value = kHandleStep; value <= kLowestValues * kHandleStep;
         value += kHandleStep) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    const std::lock_guard<std::mutex> guard(heldLock);
    return count - held.size();
}

// A file held open without sharing, as another line's mailer holds one: every
// other open of it is refused. (A directory would be a missing file here, as
// on POSIX.)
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

bool appendsLandWholeBesideAnotherWriter() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}
