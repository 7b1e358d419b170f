// Host files by their paths as written, on Windows. Every byte moves through
// the system's handles, never the C runtime's text mode (which would end a
// file at 0x1A and write CR CR LF).

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "platform/files_windows_shared.h"
#include "platform/host_files.h"

namespace platform {
namespace {

using windows::handleOf;
using windows::kShareAll;
using windows::nativeOf;
using windows::wideOf;

HostFile failed(std::string error) {
    HostFile file;
    file.error = std::move(error);
    return file;
}

// The kind and size of an open handle; the handle is closed again on an error.
HostFile described(HANDLE handle) {
    HostFile file;
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(handle, &info)) {
                // Some handles given as standard input tell their size alone.
                LARGE_INTEGER size{};
                if (!GetFileSizeEx(handle, &size)) {
                    file.error = windows::errorText(GetLastError());
                    CloseHandle(handle);
                    return file;
                }
                file.kind = FileKind::Regular;
                file.size = static_cast<std::uint64_t>(size.QuadPart);
                break;
            }
            const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            file.kind = directory ? FileKind::Directory : FileKind::Regular;
            if (!directory) {
                file.size =
                    (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
            }
            break;
        }
        case FILE_TYPE_CHAR:
            file.kind = FileKind::CharacterDevice;
            break;
        case FILE_TYPE_PIPE:
            file.kind = FileKind::Pipe;
            break;
        default:
            file.kind = FileKind::Other;
            break;
    }
    file.handle = nativeOf(handle);
    return file;
}

// Named, since not every file system of Windows makes files without a
// name; gone again when its last handle closes, also if the run is killed.
HANDLE unnamedFile(const std::wstring& directory, DWORD& error) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, 64, L"relaydex-history-%lu-%u.tmp", GetCurrentProcessId(), serial++);
        std::wstring path = directory;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        path += name;
        const HANDLE file = CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        error = GetLastError();
        if (file != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

std::wstring systemTemporaryDirectory() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(path, length);
}

bool writeWhole(HANDLE file, const char* bytes, DWORD count) {
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, count, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

}  // namespace

HostFile openHostFile(const std::string& path) {
    // Backup semantics let a directory open too, so that it can be named as one.
    const HANDLE handle = CreateFileW(wideOf(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed(windows::errorText(GetLastError()));
    return described(handle);
}

HostFile standardInputAsFile(const std::string& temporaryDirectory) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return failed(windows::errorText(ERROR_INVALID_HANDLE));
    }
    if (GetFileType(input) == FILE_TYPE_DISK) {
        HANDLE own = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return failed(windows::errorText(GetLastError()));
        }
        return described(own);
    }
    // A pipe cannot be read twice nor at an offset. The directory given is
    // the POSIX one where nothing names another: Windows' own serves then.
    DWORD error = ERROR_SUCCESS;
    HANDLE file = unnamedFile(wideOf(temporaryDirectory), error);
    if (file == INVALID_HANDLE_VALUE &&
        (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)) {
        const std::wstring own = systemTemporaryDirectory();
        if (!own.empty()) file = unnamedFile(own, error);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return failed("temporary file in " + temporaryDirectory + ": " + windows::errorText(error));
    }
    std::string piece(1 << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
            const DWORD readError = GetLastError();
            // The writer of the pipe is done.
            if (readError == ERROR_BROKEN_PIPE || readError == ERROR_HANDLE_EOF) break;
            CloseHandle(file);
            return failed(windows::errorText(readError));
        }
        if (got == 0) break;
        if (!writeWhole(file, piece.data(), got)) {
            const std::string why = windows::errorText(GetLastError());
            CloseHandle(file);
            return failed("temporary file: " + why);
        }
    }
    return described(file);
}

ReadResult readAtInto(NativeHandle handle, char* into, std::size_t count, std::uint64_t offset,
                      std::string& error) {
    ReadResult result;
    while (result.count < count) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + result.count;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD asked =
            static_cast<DWORD>(std::min<std::size_t>(count - result.count, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handleOf(handle), into + result.count, asked, &got, &at)) {
            const DWORD readError = GetLastError();
            if (readError != ERROR_HANDLE_EOF) {
                result.failed = true;
                error = windows::errorText(readError);
            }
            break;
        }
        if (got == 0) break;
        result.count += got;
    }
    return result;
}

// The C runtime's streams too pass bytes as they are, for whatever reaches them.
NativeHandle standardOutputHandle() {
    windows::useBinaryStandardStreams();
    return nativeOf(GetStdHandle(STD_OUTPUT_HANDLE));
}

unsigned usableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    return std::max<DWORD>(1, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

}  // namespace platform
