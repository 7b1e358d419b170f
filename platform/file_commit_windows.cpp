// Windows steps of a file's commit: temporary files beside their names and
// moves into place.
//
// Windows cannot sync a directory. A move within one directory is recorded
// in the file system's journal; MOVEFILE_WRITE_THROUGH makes the move return
// only once it is on the disk, so it is the durable step where POSIX syncs
// the directory.

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/files_windows_shared.h"
#include "platform/temporary_names.h"

namespace platform {
namespace {

using windows::handleOf;
using windows::kShareAll;
using windows::nativeOf;
using windows::wideOf;

std::string joined(const std::string& directory, std::string_view name) {
    if (directory.empty() || directory == ".") return std::string(name);
    const char last = directory.back();
    if (last == '\\' || last == '/') return directory + std::string(name);
    return directory + "\\" + std::string(name);
}

// Shared for deleting, as the file is moved by its name while it is open;
// not opened for deleting itself, which every other open would then have to
// share (a mailer's plain one does not) once the file has taken its name.
HANDLE createExclusive(const std::string& path) {
    return CreateFileW(wideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool nameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

HANDLE createUnderFixedName(const std::string& directory, std::string_view fixedName,
                            std::string& madePath) {
    madePath = joined(directory, fixedName);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const HANDLE handle = createExclusive(madePath);
        if (handle != INVALID_HANDLE_VALUE || !nameTaken(GetLastError())) return handle;
        // A leftover, or a link someone planted: the name is taken over,
        // what a link pointed at stays untouched.
        if (!DeleteFileW(wideOf(madePath).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A killed run's temporary file is older than this: a run on another host
// (whose process id means nothing here) is long done with its own by then.
constexpr ULONGLONG kStaleSeconds = 60;
constexpr ULONGLONG kFileTimeTicksPerSecond = 10'000'000;

// A process that may not be looked at (another user's) is alive.
bool processEnded(unsigned long pid) {
    if (pid == 0) return false;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

ULONGLONG ticksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The temporary files that runs killed on this host left in `directory`
// (their process is gone and they are not new): nobody will ever move them.
void removeTemporariesOfEndedRuns(const std::string& directory) {
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW(wideOf(joined(directory, "RDX*.T*")).c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    const ULONGLONG now = ticksOf(nowTime);
    do {
        const std::string name = windows::cp437Of(found.cFileName);
        const std::optional<unsigned long> owner = ownerOf(name);
        const ULONGLONG written = ticksOf(found.ftLastWriteTime);
        if (!owner ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0 ||
            now < written || now - written < kStaleSeconds * kFileTimeTicksPerSecond ||
            !processEnded(*owner)) {
            continue;
        }
        DeleteFileW(wideOf(joined(directory, name)).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// A name taken already (another process's, a child's of this one) is just
// passed over: the create is exclusive.
HANDLE createUnderNameOfItsOwn(const std::string& directory, std::string& madePath) {
    static const unsigned long process = GetCurrentProcessId();
    static unsigned serial = 0;
    removeTemporariesOfEndedRuns(directory);
    for (int attempt = 0; attempt < 64; ++attempt) {
        madePath = joined(directory, temporaryName(process, serial++));
        const HANDLE handle = createExclusive(madePath);
        // A file of that name being deleted still holds it: access is denied.
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE || !(nameTaken(error) || error == ERROR_ACCESS_DENIED)) {
            return handle;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A move over a file that another process holds without sharing fails; one
// over a file held with sharing (also by this run, the list it trims) fails
// the same way under Windows' classic rules, and succeeds with the rules
// newer file systems offer, where the holders keep the old file.
bool moveOverOpenTarget(const std::string& fromNative, const std::string& toNative) {
    const HANDLE source = CreateFileW(wideOf(fromNative).c_str(), DELETE | SYNCHRONIZE, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    const std::wstring target = wideOf(toNative);
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::string buffer(sizeof(FILE_RENAME_INFO) + nameBytes, '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
    rename->Flags = 0x1 | 0x2;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    // FileRenameInfoEx
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    const bool moved = SetFileInformationByHandle(source, kRenameInfoEx, rename,
                                                  static_cast<DWORD>(buffer.size()));
    CloseHandle(source);
    return moved;
}

bool heldWithoutSharing(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

// No look at a name lists its directory here: leftovers are looked for at every make.
NativeHandle createTemporary(const std::string& nativePath, std::string& madePath,
                             std::string_view fixedName, const std::optional<std::string>&) {
    const std::string directory = nativeDirectory(nativePath);
    const HANDLE handle = fixedName.empty() ? createUnderNameOfItsOwn(directory, madePath)
                                            : createUnderFixedName(directory, fixedName, madePath);
    // Whatever stands under the name is not this run's: nobody may delete it later.
    if (handle == INVALID_HANDLE_VALUE) madePath.clear();
    return nativeOf(handle);
}

// A handle open for reading only cannot be flushed: a second one for
// writing flushes the same file.
bool syncFile(NativeHandle handle) {
    if (FlushFileBuffers(handleOf(handle))) return true;
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    const HANDLE writable = ReOpenFile(handleOf(handle), GENERIC_WRITE, kShareAll, 0);
    if (writable == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(writable);
    CloseHandle(writable);
    return flushed;
}

bool replaceFile(const std::string& fromNative, const std::string& toNative) {
    // Refused by Windows itself, not by every layer that emulates it.
    const DWORD attributes = GetFileAttributesW(wideOf(toNative).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    if (MoveFileExW(wideOf(fromNative).c_str(), wideOf(toNative).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (heldWithoutSharing(GetLastError())) return false;
    return moveOverOpenTarget(fromNative, toNative);
}

// Nothing to sync: the move itself was written through (see above).
bool syncDirectoryOf(const std::string& /*nativePath*/, NativeHandle /*fileHandle*/,
                     NativeHandle /*directoryHandle*/) {
    return true;
}

LinkResult publishNew(NativeHandle handle, const std::string& fromNative,
                      const std::string& toNative) {
    if (!syncFile(handle)) return LinkResult::Failed;
    if (MoveFileExW(wideOf(fromNative).c_str(), wideOf(toNative).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return LinkResult::Linked;
    }
    return nameTaken(GetLastError()) ? LinkResult::Exists : LinkResult::Failed;
}

ReplaceResult replaceDurably(NativeHandle handle, const std::string& fromNative,
                             const std::string& toNative, NativeHandle /*directoryHandle*/,
                             bool dataSynced) {
    if ((!dataSynced && !syncFile(handle)) || !replaceFile(fromNative, toNative)) {
        return ReplaceResult::Failed;
    }
    return ReplaceResult::Replaced;
}

// A directory, a read-only file or a device at the name cannot be replaced.
// A move over a file held open fails but on file systems with POSIX
// semantics for renames, which not every Windows volume has.
bool openFilesCanBeReplaced() {
    return false;
}

bool canBeReplaced(const std::string& toNative) {
    if (windows::namesDevice(toNative)) return false;
    const DWORD attributes = GetFileAttributesW(wideOf(toNative).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

bool deleteNative(const std::string& path) {
    return DeleteFileW(wideOf(path).c_str());
}

// Opened for no access at all, so that no holder's sharing stands in the way.
bool handleIsFile(const NameResolver& names, NativeHandle handle, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path) return false;
    const HANDLE byName = CreateFileW(wideOf(*path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (byName == INVALID_HANDLE_VALUE) return false;
    const std::optional<windows::FileIdentity> named = windows::identityOf(byName);
    CloseHandle(byName);
    return named && named == windows::identityOf(handleOf(handle));
}

// Files take the rights of their directory on Windows; what a DOS program
// sees of the old file's permissions are its hidden, system and archive bits.
void copyPermissionsOf(const std::string& nativePath, NativeHandle handle) {
    const DWORD attributes = GetFileAttributesW(wideOf(nativePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(handleOf(handle), FileBasicInfo, &info, sizeof info)) return;
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    info.FileAttributes = (info.FileAttributes & ~kKept) | (attributes & kKept);
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handleOf(handle), FileBasicInfo, &info, sizeof info);
}

void copyPermissions(NativeHandle fromHandle, NativeHandle toHandle) {
    FILE_BASIC_INFO from{};
    FILE_BASIC_INFO to{};
    if (!GetFileInformationByHandleEx(handleOf(fromHandle), FileBasicInfo, &from, sizeof from) ||
        !GetFileInformationByHandleEx(handleOf(toHandle), FileBasicInfo, &to, sizeof to)) {
        return;
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    to.FileAttributes = (to.FileAttributes & ~kKept) | (from.FileAttributes & kKept);
    if (to.FileAttributes == 0) to.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handleOf(toHandle), FileBasicInfo, &to, sizeof to);
}

}  // namespace platform
