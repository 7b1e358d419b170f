#pragma once
// A file handle that closes itself however its reader or writer is left,
// also when a status line ends the run while the file is open.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

struct OpenFile {
    int handle = -1;
    OpenFile() = default;
    explicit OpenFile(int h) : handle(h) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    bool isOpen() const { return handle >= 0; }
    void close() {
        if (handle >= 0) closeFile(handle);
        handle = -1;
    }
    // Absent when the file could not be opened or sized: it is locked.
    std::optional<std::uint64_t> size() const {
        if (handle < 0) return std::nullopt;
        return handleSize(handle);
    }
};

// A file the run writes beside its name before moving it into place; removed
// again unless it was moved there or is to be kept.
struct TemporaryFile : OpenFile {
    std::string path;
    bool keep = false;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { discard(); }
    void discard() {
        close();
        if (!keep && !path.empty()) deleteNative(path);
        path.clear();
    }
    // Its content on the disk, so that it can only ever appear whole.
    bool sync() const { return syncFile(handle); }
    // Closes it and moves it over `target` in one step; false when it cannot.
    bool replace(const std::string& target) {
        close();
        if (path.empty() || !replaceFile(path, target)) return false;
        path.clear();
        return true;
    }
};

}  // namespace platform
