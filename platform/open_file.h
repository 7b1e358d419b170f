#pragma once
// A file handle that closes itself however its reader or writer is left,
// also when a status line ends the run while the file is open.

#include <cstdint>
#include <optional>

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

}  // namespace platform
