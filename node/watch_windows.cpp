/*
 * Watches the directory of the lastcall file with one overlapped ReadDirectoryChangesW at a time.
 * startRead starts a read, its completion sets the event, and finishRead judges the records with
 * seenIn and starts the next read. takeChanges and waitForChange drive this cycle for the loop in
 * watchPasses, both on the one DirectoryWatch that openWatch fills. The watch must stay at its
 * address until closeWatch, because the system writes into its buffer and OVERLAPPED while a read
 * is pending.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "node/watch_windows.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "node/child_run.h"
#include "node/host.h"
#include "node/system_windows.h"
#include "node/watch.h"
#include "platform/files.h"

namespace node {
namespace windows {
namespace {

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                           FILE_NOTIFY_CHANGE_CREATION;

std::uint32_t wordAt(const std::uint8_t* at) {
    std::uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The directory that the path names now: another one (or none) after the
// watched one was removed or renamed.
std::optional<std::uint64_t> idOf(const std::wstring& path) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS; sharing everything keeps
    // this short look from getting in the way of others.
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    // Serial 1, high index 2 and low index 3 give 0x10200000003. The value is only compared for
    // equality.
    return (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 40) ^
           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) ^ info.nFileIndexLow;
}

// The event is a manual-reset one, so it is cleared before each read; otherwise the last
// completion would look like a new one. `pending` is true only while a read is under way.
bool startRead(DirectoryWatch& watch) {
    watch.overlapped = OVERLAPPED{};
    watch.overlapped.hEvent = watch.event;
    ::ResetEvent(watch.event);
    watch.pending = ::ReadDirectoryChangesW(watch.directory, watch.buffer, sizeof watch.buffer,
                                            FALSE, kChanges, nullptr, &watch.overlapped, nullptr);
    return watch.pending;
}

// The read came back: what it says, and the next one started.
Seen finishRead(DirectoryWatch& watch) {
    DWORD got = 0;
    watch.pending = false;
    Seen seen = Seen::DirectoryGone;
    if (::GetOverlappedResult(watch.directory, &watch.overlapped, &got, FALSE)) {
        // The records are judged before startRead hands the same buffer to the system again.
        seen = seenIn(watch.buffer, got, watch.name);
    } else if (::GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
        // The system had more changes than it could report, so the file may be among them.
        seen = Seen::Change;
    }
    if (seen == Seen::DirectoryGone || !startRead(watch)) return Seen::DirectoryGone;
    return seen;
}

// The open handle follows a directory that is renamed, and its reads may go on without an error.
// So the path is opened afresh and its id compared; a path that no longer opens gives no id, which
// is unequal too.
Seen stillThere(DirectoryWatch& watch, Seen seen) {
    if (seen == Seen::DirectoryGone) return seen;
    return idOf(watch.path) == watch.directoryId ? seen : Seen::DirectoryGone;
}

}  // namespace

Seen seenIn(const std::uint8_t* records, std::size_t size, std::wstring_view name) {
    if (size == 0) return Seen::Change;
    constexpr std::size_t kHead = 12;  // next entry, action, name length
    std::size_t at = 0;
    while (at + kHead <= size) {
        const std::uint32_t next = wordAt(records + at);
        const std::uint32_t length = wordAt(records + at + 8);
        // The length counts bytes, two for each character: a name of 8 characters has length 16,
        // and its record needs 12 + 16 = 28 bytes. A record reaching past the batch ends the
        // search before anything outside it is read.
        if (at + kHead + length > size) break;
        std::wstring found(length / 2, L'\0');
        std::memcpy(found.data(), records + at + kHead, length / 2 * 2);
        if (::CompareStringOrdinal(found.data(), static_cast<int>(found.size()), name.data(),
                                   static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
            return Seen::Change;
        }
        if (next == 0) break;
        at += next;
    }
    return Seen::Nothing;
}

bool openWatch(DirectoryWatch& watch, const std::string& directory, const std::string& name,
               std::string& error) {
    watch.path = wideOf(directory);
    watch.name = wideOf(name);
    // Without FILE_FLAG_OVERLAPPED the reads would block. Sharing deletion lets others rename or
    // remove the directory while it is watched.
    watch.directory =
        ::CreateFileW(watch.path.c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (watch.directory == INVALID_HANDLE_VALUE) {
        // closeWatch tests for null, not for INVALID_HANDLE_VALUE.
        watch.directory = nullptr;
        error = errorText(::GetLastError());
        return false;
    }
    watch.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::optional<std::uint64_t> id = idOf(watch.path);
    if (watch.event == nullptr || !id || !startRead(watch)) {
        error = errorText(::GetLastError());
        closeWatch(watch);
        return false;
    }
    watch.directoryId = *id;
    return true;
}

Seen takeChanges(DirectoryWatch& watch) {
    Seen seen = Seen::Nothing;
    while (seen != Seen::DirectoryGone && watch.pending &&
           ::WaitForSingleObject(watch.event, 0) == WAIT_OBJECT_0) {
        const Seen now = finishRead(watch);
        // A later batch about other files must not wipe out a change already found.
        if (now != Seen::Nothing) seen = now;
    }
    // No read is pending when the last one could not be started again, so nothing more would ever
    // be reported.
    if (!watch.pending) seen = Seen::DirectoryGone;
    return stillThere(watch, seen);
}

Seen waitForChange(DirectoryWatch& watch, double seconds, platform::NativeHandle stop) {
    HANDLE waits[2] = {watch.event, handleOf(stop)};
    const DWORD count = platform::isValid(stop) ? 2 : 1;
    // The deadline is fixed once, so changes of other files do not lengthen the wait: 300 seconds
    // put it 300000 milliseconds ahead, and each round waits only for what is left.
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    // Changes of other files in the directory do not end the wait.
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= until ? 0 : static_cast<DWORD>(until - now);
        // A timeout, a stop or a failed wait ends here. When the event and the stop are both set,
        // the lower index wins and the change is still taken.
        if (::WaitForMultipleObjects(count, waits, FALSE, left) != WAIT_OBJECT_0) {
            return stillThere(watch, Seen::Nothing);
        }
        const Seen seen = takeChanges(watch);
        if (seen != Seen::Nothing) return seen;
    }
}

// A pending read is cancelled and then waited for, since the system may use the buffer and the
// OVERLAPPED until it has ended. The handles are set to null, so a second call does nothing.
void closeWatch(DirectoryWatch& watch) {
    if (watch.directory != nullptr) {
        if (watch.pending) {
            ::CancelIoEx(watch.directory, &watch.overlapped);
            DWORD got = 0;
            ::GetOverlappedResult(watch.directory, &watch.overlapped, &got, TRUE);
        }
        ::CloseHandle(watch.directory);
    }
    if (watch.event != nullptr) ::CloseHandle(watch.event);
    watch.directory = nullptr;
    watch.event = nullptr;
    watch.pending = false;
}

}  // namespace windows

int watchNode(const std::string& fileName) {
    std::optional<Node> node = nodeToWatch(fileName);
    if (!node) return 5;
    const std::string& lastcall = *node->lastcall;
    const std::string dir = platform::nativeDirectory(lastcall);
    // Either separator may come last. With none, find_last_of gives npos, and npos + 1 is 0: the
    // whole text is the name.
    const std::string name = lastcall.substr(lastcall.find_last_of("\\/") + 1);
    // Watched before the first passes, so that no call is missed between them.
    windows::DirectoryWatch watch;
    std::string error;
    if (!windows::openWatch(watch, dir, name, error)) {
        complain("cannot watch " + dir + ": " + error);
        return 5;
    }
    WatchSteps steps;
    steps.takeChanges = [&] { return windows::takeChanges(watch); };
    steps.waitForChange = [&](double seconds) {
        return windows::waitForChange(watch, seconds, stopHandle());
    };
    steps.endedBy = "Ctrl+C or Ctrl+Break";
    const int code = watchPasses(*node, dir, steps);
    windows::closeWatch(watch);
    return code;
}

}  // namespace node
