#pragma once
// Closes a BBS file however its reader is left, also when a status line ends
// the run (the abort key) while the file is open.

#include "platform/files.h"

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
};
