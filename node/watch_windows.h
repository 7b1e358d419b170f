#pragma once
// The changes in one directory that --watch waits for on Windows, seen
// through ReadDirectoryChangesW.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace node::windows {

enum class Seen { Nothing, Change, DirectoryGone };

// What a batch of change records (FILE_NOTIFY_INFORMATION, one after the
// other) says about the file `name` of the directory: Change when one names
// it, whatever the case. An empty batch means the system lost count: a change.
Seen seenIn(const std::uint8_t* records, std::size_t size, std::wstring_view name);

struct DirectoryWatch {
    void* directory = nullptr;  // HANDLE
    void* event = nullptr;      // HANDLE
    std::uint64_t directoryId = 0;
    std::wstring path;
    std::wstring name;
    alignas(8) std::uint8_t buffer[16384];
    unsigned char overlapped[64];  // OVERLAPPED, kept apart from <windows.h>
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
