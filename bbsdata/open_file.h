#pragma once
// Closes a BBS file however its reader is left, also when a status line ends
// the run (the abort key) while the file is open.

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "run/run.h"
#include "run/termination.h"
#include "status/status_line.h"

struct OpenFile {
    int handle = -1;
    explicit OpenFile(int h) : handle(h) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    void close() {
        if (handle >= 0) platform::closeFile(handle);
        handle = -1;
    }
    // Absent when the file could not be opened or sized: it is locked.
    std::optional<std::uint64_t> size() const {
        if (handle < 0) return std::nullopt;
        return platform::handleSize(handle);
    }
};

[[noreturn]] inline void endOnReadError(Run& run, OpenFile& file) {
    file.close();
    STDOUT(run, "! Error reading file, exiting...");
    FILEIOERRO(run);
}
