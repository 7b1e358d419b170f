#pragma once
// A file handle that closes itself however its reader or writer is left,
// also when a status line ends the run while the file is open.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

struct OpenFile {
    NativeHandle handle;
    // The lock file of this host that stands for the file's own lock where
    // its file system has none; closed with it.
    NativeHandle hostLock;
    OpenFile() = default;
    explicit OpenFile(NativeHandle h) : handle(h) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    bool isOpen() const { return isValid(handle); }
    void close() {
        if (isValid(handle)) closeFile(handle);
        if (isValid(hostLock)) closeFile(hostLock);
        handle = kInvalidHandle;
        hostLock = kInvalidHandle;
    }
    // Closes the file but keeps its host lock, and so the turn it stands for.
    void closeKeepingTurn() {
        if (isValid(handle)) closeFile(handle);
        handle = kInvalidHandle;
    }
    // Absent when the file could not be opened or sized: it is locked.
    std::optional<std::uint64_t> size() const {
        if (!isValid(handle)) return std::nullopt;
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
    // Gives it the name `target` too unless something has that name already;
    // its data and the new name are on the disk when it is Linked.
    LinkResult publish(const std::string& target) const {
        if (path.empty()) return LinkResult::Failed;
        return publishNew(handle, path, target);
    }
    // Moves it over `target` in one step, data and name on the disk, and
    // closes it. `directoryHandle`: the target's directory, when held open.
    // `dataSynced` as for replaceDurably.
    ReplaceResult replace(const std::string& target, NativeHandle directoryHandle = kInvalidHandle,
                          bool dataSynced = false) {
        if (path.empty()) return ReplaceResult::Failed;
        const ReplaceResult result =
            replaceDurably(handle, path, target, directoryHandle, dataSynced);
        if (result != ReplaceResult::Failed) path.clear();
        close();
        return result;
    }
};

}  // namespace platform
