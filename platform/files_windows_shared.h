#pragma once
// What the Windows file sources share: paths and texts between the program's
// code page 437 and the system's UTF-16, handles, and the names Windows keeps
// for its devices.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"

namespace platform::windows {

// Bytes below 0x80 are ASCII; the rest the PC's glyphs.
std::wstring wideOf(std::string_view cp437);
// A character code page 437 cannot show becomes '?'.
std::string cp437Of(std::wstring_view wide);
// The system's words for an error code, in English where it has them.
std::string errorText(DWORD code);

// The environment variable's value, absent when it is not set.
std::optional<std::wstring> environmentVariable(const std::wstring& name);

// NUL, CON, PRN, AUX, COM1-9, LPT1-9 and the console's own names, with or
// without extension, in any directory: names every directory answers to.
bool namesDevice(std::string_view path);

inline HANDLE handleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle.value);
}
// Both of Windows' failed handles (NULL and INVALID_HANDLE_VALUE) stand for no file.
inline NativeHandle nativeOf(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kInvalidHandle;
    return NativeHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// Every sharing a run grants: other processes (and its own other handles)
// may read, write, rename and replace the file while it is open.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where the file stands and which it is, as POSIX tells by device and inode.
struct FileIdentity {
    DWORD volume = 0;
    ULONGLONG index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identityOf(HANDLE handle);

// What a handle carries that Windows does not keep with it.
struct HandleNotes {
    // It holds the byte lock; closing it must give it back first, as Windows
    // frees a closed handle's locks only in its own time.
    bool byteLocked = false;
    // It is the mutex of a directory's turn (named so), held or not; a held
    // mutex is given back only by its thread, or when that thread ends.
    std::wstring turnName;
    bool turnHeld = false;
};
// The notes of the open handles that have any, guarded by the lock.
struct HandleRegistry {
    std::mutex lock;
    std::unordered_map<HANDLE, HandleNotes> notes;
};
HandleRegistry& handleRegistry();
// Gives back the byte far past any end that the file lock is made of.
void unlockByte(HANDLE handle);
// Puts the C runtime's standard streams in binary mode: in text mode
// they read 0x1A as the end and write CR LF where the Linux build writes LF.
void useBinaryStandardStreams();

}  // namespace platform::windows
