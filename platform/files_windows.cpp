// Windows files behind DOS-form names. Every open grants all sharing
// (reading, writing, renaming), as the deny-none open of DOS programs does;
// the compatibility open asks the same, as on POSIX, so that a run can still
// replace a file it holds. A process that holds a file without sharing makes
// the open fail: the caller reports the file as locked.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/files_windows_shared.h"

namespace platform {

const std::string_view native::kPathSeparators = "\\/";

namespace {

using windows::handleOf;
using windows::kShareAll;
using windows::nativeOf;
using windows::wideOf;

// One call moves at most this much: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kMaxCall = 1u << 30;

bool namesDeviceSpace(std::string_view path) {
    return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
           (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
           (path[3] == '\\' || path[3] == '/');
}

// A pipe or a device takes plain writes: the right to append is another
// right there (a pipe's to make an instance).
bool namesDeviceOrPipe(std::string_view path, std::string_view name) {
    return windows::namesDevice(path) || namesDeviceSpace(path) || namesDeviceSpace(name);
}

// A device or pipe in a file's place is no file, as a FIFO is none on POSIX:
// its name is refused before the open (which could wait on a port), its
// handle after it.
bool refusedUnopened(std::string_view path, bool anyKind) {
    return !anyKind && (windows::namesDevice(path) || namesDeviceSpace(path));
}

NativeHandle keepIfFile(HANDLE handle, bool anyKind) {
    if (handle == INVALID_HANDLE_VALUE) return kInvalidHandle;
    if (!anyKind && GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return kInvalidHandle;
    }
    return nativeOf(handle);
}

HANDLE openNative(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(wideOf(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An appending handle may write at the end alone: without the right to write
// the data, Windows puts every write at the end in one step, as O_APPEND does,
// beside other writers that append to the file at the same time. It reads as
// well, for the look at the end and the locks.
constexpr DWORD kAppendAccess =
    GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

DWORD accessOf(Access access, bool append) {
    if (append && access != Access::Read) return kAppendAccess;
    switch (access) {
        case Access::Read:
            return GENERIC_READ;
        case Access::Write:
            return GENERIC_WRITE;
        case Access::ReadWrite:
            break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

// A device stands under its name in every directory, as a FIFO stands
// under its own on POSIX: found, empty, and refused by the open.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributesOf(const NameResolver& names,
                                                      std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path && windows::namesDevice(*path)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        return data;
    }
    if (!path || !GetFileAttributesExW(wideOf(*path).c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return data;
}

bool isDirectory(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string joined(const std::string& directory, std::string_view name) {
    if (directory.empty() || directory == ".") return std::string(name);
    const char last = directory.back();
    if (last == '\\' || last == '/') return directory + std::string(name);
    return directory + "\\" + std::string(name);
}

// Where the handle's position is; -1 when it cannot be told.
std::int64_t positionOf(HANDLE handle) {
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return -1;
    return position.QuadPart;
}

void restorePosition(HANDLE handle, std::int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (position >= 0) SetFilePointerEx(handle, to, nullptr, FILE_BEGIN);
}

// What one WriteFile moved. An appending handle has no right to write the
// data, so each write lands at the end in one step (an offset of "the end"
// instead is two steps under wine, and loses a concurrent writer's bytes).
std::size_t writeOnce(HANDLE handle, const char* bytes, std::size_t count) {
    DWORD written = 0;
    const DWORD asked = static_cast<DWORD>(std::min(count, kMaxCall));
    if (!WriteFile(handle, bytes, asked, &written, nullptr)) return 0;
    return written;
}

std::size_t writeAll(HANDLE handle, std::string_view bytes) {
    std::size_t moved = 0;
    while (moved < bytes.size()) {
        const std::size_t n = writeOnce(handle, bytes.data() + moved, bytes.size() - moved);
        if (n == 0) break;
        moved += n;
    }
    return moved;
}

}  // namespace

bool fileExists(const NameResolver& names, std::string_view name) {
    std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = attributesOf(names, name);
    return data && !isDirectory(*data);
}

std::optional<std::uint64_t> fileSize(const NameResolver& names, std::string_view name) {
    std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = attributesOf(names, name);
    if (!data || isDirectory(*data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
}

bool directoryExists(const NameResolver& names, std::string_view name) {
    std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = attributesOf(names, name);
    return data && isDirectory(*data);
}

// The file systems of Windows hold one spelling of a name per directory;
// that spelling, where it is not `name` itself.
std::vector<std::string> caseVariants(const std::string& nativeDirectory, std::string_view name) {
    std::vector<std::string> variants;
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW(wideOf(joined(nativeDirectory, "*")).c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return variants;
    do {
        const std::string spelling = windows::cp437Of(found.cFileName);
        if (spelling != name && equalsFolded(spelling, name)) {
            variants.push_back(joined(nativeDirectory, spelling));
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return variants;
}

NativeHandle openFile(const NameResolver& names, std::string_view name, Access access,
                      Share /*share*/, bool append, bool anyKind) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path || refusedUnopened(*path, anyKind)) return kInvalidHandle;
    const NativeHandle handle =
        keepIfFile(openNative(*path, accessOf(access, append && !namesDeviceOrPipe(*path, name)),
                              OPEN_EXISTING),
                   anyKind);
    return handle;
}

// Opened and emptied rather than made anew, so that the file keeps its
// attributes (a hidden file may not be created over).
NativeHandle createFile(const NameResolver& names, std::string_view name, bool replaceLink) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path || refusedUnopened(*path, false)) return kInvalidHandle;
    const std::wstring wide = wideOf(*path);
    if (replaceLink) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !DeleteFileW(wide.c_str())) {
            return kInvalidHandle;
        }
    }
    const NativeHandle handle =
        keepIfFile(openNative(*path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS), false);
    if (isValid(handle) && !truncateFile(handle, 0)) {
        CloseHandle(handleOf(handle));
        return kInvalidHandle;
    }
    return handle;
}

NativeHandle openAppending(const NameResolver& names, std::string_view name, bool anyKind) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path || refusedUnopened(*path, anyKind)) return kInvalidHandle;
    const NativeHandle handle =
        keepIfFile(openNative(*path, namesDeviceOrPipe(*path, name) ? GENERIC_WRITE : kAppendAccess,
                              OPEN_ALWAYS),
                   anyKind);
    return handle;
}

// Windows has no cheaper single look: the three answers, asked in turn.
NameLookup lookUpName(const NameResolver& names, std::string_view name) {
    NameLookup lookup;
    lookup.path = resolvePath(names, name);
    if (!lookup.path) return lookup;
    lookup.fileExists = fileExists(names, name);
    lookup.directoryExists = directoryExists(names, name);
    lookup.finalPath = finalPath(names, name);
    return lookup;
}

std::optional<std::string> finalPath(const NameResolver& names, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path) return std::nullopt;
    const std::wstring wide = wideOf(*path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    const HANDLE target = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(target, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = GetFinalPathNameByHandleW(target, final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED);
    }
    CloseHandle(target);
    if (length == 0 || length >= final.size()) return path;
    final.resize(length);
    // The long-path prefix the call puts in front: \\?\C:\... or \\?\UNC\host\...
    if (final.starts_with(L"\\\\?\\UNC\\")) {
        final = L"\\\\" + final.substr(8);
    } else if (final.starts_with(L"\\\\?\\")) {
        final = final.substr(4);
    }
    return windows::cp437Of(final);
}

std::int64_t seekFile(NativeHandle handle, std::int64_t offset, SeekFrom from) {
    DWORD method = FILE_BEGIN;
    if (from == SeekFrom::Current) method = FILE_CURRENT;
    if (from == SeekFrom::End) method = FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(handleOf(handle), distance, &position, method)) return -1;
    return position.QuadPart;
}

ReadResult readFile(NativeHandle handle, char* buffer, std::size_t count) {
    ReadResult result;
    while (result.count < count) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min(count - result.count, kMaxCall));
        if (!ReadFile(handleOf(handle), buffer + result.count, asked, &got, nullptr)) {
            // A pipe's writer that went away is its end of file.
            const DWORD error = GetLastError();
            result.failed = error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE;
            break;
        }
        if (got == 0) break;
        result.count += got;
    }
    return result;
}

std::string readAt(NativeHandle handle, std::uint64_t offset, std::size_t count) {
    // A read at an offset moves a synchronous handle's position: it is put back.
    const std::int64_t position = positionOf(handleOf(handle));
    std::string bytes(count, '\0');
    std::size_t moved = 0;
    while (moved < count) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + moved;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min(count - moved, kMaxCall));
        if (!ReadFile(handleOf(handle), bytes.data() + moved, asked, &got, &at) || got == 0) break;
        moved += got;
    }
    restorePosition(handleOf(handle), position);
    bytes.resize(moved);
    return bytes;
}

std::size_t writeFile(NativeHandle handle, std::string_view bytes) {
    return writeAll(handleOf(handle), bytes);
}

// Windows gathers only unbuffered, page-aligned writes: the parts go out as
// one block where they fit one, so that an appended entry arrives whole.
std::size_t native::writeParts(NativeHandle handle, const std::string_view* parts,
                               std::size_t count) {
    constexpr std::size_t kBlock = 1u << 20;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += parts[i].size();
    if (count == 1 || total > kBlock) {
        std::size_t moved = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = writeFile(handle, parts[i]);
            moved += n;
            if (n < parts[i].size()) break;
        }
        return moved;
    }
    std::string block;
    block.reserve(total);
    for (std::size_t i = 0; i < count; ++i) block.append(parts[i]);
    return writeFile(handle, block);
}

// A console, NUL or a pipe holds nothing, as POSIX's fstat says of them.
std::optional<std::uint64_t> handleSize(NativeHandle handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(handle), &size)) {
        const DWORD type = GetFileType(handleOf(handle));
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return 0;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// The position stays where it was, as ftruncate leaves it.
bool truncateFile(NativeHandle handle, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
    const HANDLE file = handleOf(handle);
    const std::int64_t position = positionOf(file);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(length);
    bool cut = SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    restorePosition(file, position);
    if (!cut && GetLastError() == ERROR_ACCESS_DENIED) {
        // An appending handle may not cut: a handle of its own with the right to.
        const HANDLE writable = ReOpenFile(file, GENERIC_WRITE, kShareAll, 0);
        if (writable == INVALID_HANDLE_VALUE) return false;
        cut = SetFilePointerEx(writable, to, nullptr, FILE_BEGIN) && SetEndOfFile(writable);
        CloseHandle(writable);
    }
    return cut;
}

void closeFile(NativeHandle handle) {
    if (!isValid(handle)) return;
    const HANDLE file = handleOf(handle);
    windows::HandleNotes notes;
    {
        windows::HandleRegistry& registry = windows::handleRegistry();
        const std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.notes.find(file);
        if (found != registry.notes.end()) {
            notes = std::move(found->second);
            registry.notes.erase(found);
        }
    }
    if (notes.byteLocked) windows::unlockByte(file);
    if (notes.turnHeld) ReleaseMutex(file);
    CloseHandle(file);
}

bool deleteFile(const NameResolver& names, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    return path && DeleteFileW(wideOf(*path).c_str());
}

bool renameFile(const NameResolver& names, std::string_view from, std::string_view to) {
    std::optional<std::string> source = resolvePath(names, from);
    std::optional<std::string> target = resolvePath(names, to);
    return source && target &&
           MoveFileExW(wideOf(*source).c_str(), wideOf(*target).c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace platform
