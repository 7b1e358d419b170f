// The locks runs take turns by on Windows: a byte of a file, or a mutex of
// the host for a directory.

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/files_windows_shared.h"

namespace platform {
namespace {

using windows::handleOf;
using windows::kShareAll;
using windows::nativeOf;
using windows::wideOf;

// The file lock is one byte far past any end a file reaches: Windows' locks
// are mandatory, and a lock on the data would stop the readers of the bytes
// (the mailer, the history reader) instead of the other runs only.
constexpr DWORD kLockOffsetLow = 0;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

OVERLAPPED lockPlace() {
    OVERLAPPED place{};
    place.Offset = kLockOffsetLow;
    place.OffsetHigh = kLockOffsetHigh;
    return place;
}

}  // namespace

void windows::unlockByte(HANDLE handle) {
    OVERLAPPED place = lockPlace();
    UnlockFileEx(handle, 0, 1, 0, &place);
}

namespace {

// The turn's mutex: one thread of the process holds it at a time, and no
// other handle of this process takes it while one does (the mutex itself
// would let its own thread in again).
native::LockAttempt tryTurn(HANDLE handle) {
    windows::HandleRegistry& registry = windows::handleRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    windows::HandleNotes& notes = registry.notes[handle];
    if (notes.turnHeld) return native::LockAttempt::Locked;
    for (const auto& [other, otherNotes] : registry.notes) {
        if (other != handle && otherNotes.turnHeld && otherNotes.turnName == notes.turnName) {
            return native::LockAttempt::Busy;
        }
    }
    switch (WaitForSingleObject(handle, 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its holder ended without giving it back
            notes.turnHeld = true;
            return native::LockAttempt::Locked;
        case WAIT_TIMEOUT:
            return native::LockAttempt::Busy;
        default:
            return native::LockAttempt::Failed;
    }
}

bool isTurn(HANDLE handle) {
    windows::HandleRegistry& registry = windows::handleRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const auto found = registry.notes.find(handle);
    return found != registry.notes.end() && !found->second.turnName.empty();
}

}  // namespace

native::LockAttempt native::tryLock(NativeHandle handle) {
    const HANDLE file = handleOf(handle);
    if (isTurn(file)) return tryTurn(file);
    {
        windows::HandleRegistry& registry = windows::handleRegistry();
        const std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.notes.find(file);
        if (found != registry.notes.end() && found->second.byteLocked) return LockAttempt::Locked;
    }
    OVERLAPPED place = lockPlace();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        windows::HandleRegistry& registry = windows::handleRegistry();
        const std::lock_guard<std::mutex> guard(registry.lock);
        registry.notes[file].byteLocked = true;
        return LockAttempt::Locked;
    }
    switch (GetLastError()) {
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return LockAttempt::Busy;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return LockAttempt::Unsupported;
        default:
            return LockAttempt::Failed;
    }
}

void native::pauseBeforeNextTry() {
    Sleep(20);
}

namespace {

// A directory handle carries no byte lock, so a directory's turn is a mutex
// of this host named after the directory's identity (volume and file index,
// as POSIX names its lock file by device and inode): every run finds the
// same one whatever name it reached the directory by, in every session
// (Global\), and a run that dies gives it back with its thread. Where the
// file system tells no index, the directory's full path names it.
std::wstring mutexName(HANDLE directory, std::string_view what) {
    wchar_t name[96];
    const std::optional<windows::FileIdentity> identity = windows::identityOf(directory);
    if (identity && identity->index != 0) {
        std::swprintf(name, 96, L"Global\\relaydex-%08lx-%016llx-", identity->volume,
                      identity->index);
        return name + wideOf(what);
    }
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(directory, path.data(),
                                             static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(directory, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    // An object's name may not hold a backslash, and compares in case.
    unsigned long long hash = 14695981039346656037ull;
    for (const wchar_t c : path) {
        const wchar_t upper = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
        hash = (hash ^ static_cast<unsigned long long>(upper)) * 1099511628211ull;
    }
    std::swprintf(name, 96, L"Global\\relaydex-path-%016llx-", hash);
    return name + wideOf(what);
}

NativeHandle openTurnMutex(const NameResolver& names, std::string_view name,
                           std::string_view what) {
    std::optional<std::string> path =
        resolvePath(names, name.empty() ? std::string_view(".") : name);
    if (!path) return kInvalidHandle;
    const HANDLE directory = CreateFileW(wideOf(*path).c_str(), 0, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return kInvalidHandle;
    std::wstring mutex = mutexName(directory, what);
    CloseHandle(directory);
    if (mutex.empty()) return kInvalidHandle;
    // Open to every user, as the lock files on POSIX are: the runs of a
    // node may run under several accounts (a service, the sysop).
    SECURITY_DESCRIPTOR everyone{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &everyone, FALSE};
    const bool open = InitializeSecurityDescriptor(&everyone, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&everyone, TRUE, nullptr, FALSE);
    HANDLE handle = CreateMutexW(open ? &attributes : nullptr, FALSE, mutex.c_str());
    // A mutex of that name that another program made closed to this user:
    // the session's own namespace then serves the runs of the session.
    if (handle == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        mutex.replace(0, 6, L"Local");
        handle = CreateMutexW(open ? &attributes : nullptr, FALSE, mutex.c_str());
    }
    if (handle == nullptr) return kInvalidHandle;
    windows::HandleRegistry& registry = windows::handleRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    registry.notes[handle].turnName = std::move(mutex);
    return nativeOf(handle);
}

}  // namespace

NativeHandle openDirectory(const NameResolver& names, std::string_view name) {
    return openTurnMutex(names, name, "turn");
}

// The host's own lock is the same mutex: a run that could not open the
// directory takes its turn with the runs that could.
NativeHandle openHostLock(const NameResolver& names, std::string_view name, std::string_view what) {
    return openTurnMutex(names, name, what);
}

}  // namespace platform
