#pragma once
// The changes in one directory that --watch waits for on Windows, seen
// through ReadDirectoryChangesW.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/watch.h"
#include "platform/files.h"

namespace node::windows {

using node::Seen;

// What a batch of change records (FILE_NOTIFY_INFORMATION, one after the
// other) says about the file `name` of the directory: Change when one names
// it, whatever the case. An empty batch means the system lost count: a change.
Seen seenIn(const std::uint8_t* records, std::size_t size, std::wstring_view name);

struct DirectoryWatch {
    HANDLE directory = nullptr;
    HANDLE event = nullptr;
    std::uint64_t directoryId = 0;
    std::wstring path;
    std::wstring name;
    // The records are DWORD-aligned.
    alignas(DWORD) std::uint8_t buffer[16384];
    OVERLAPPED overlapped{};
    bool pending = false;
};

// Starts watching the file `name` in `directory` (code page 437 names);
// false with `error` set when it cannot.
bool openWatch(DirectoryWatch& watch, const std::string& directory, const std::string& name,
               std::string& error);
// What came since the last look, without waiting.
Seen takeChanges(DirectoryWatch& watch);
// Waits up to `seconds` for a change of the file (one of another file does
// not end the wait), less when `stop` is set.
Seen waitForChange(DirectoryWatch& watch, double seconds, platform::NativeHandle stop);
void closeWatch(DirectoryWatch& watch);

}  // namespace node::windows
