#pragma once
// One write that either stores all its bytes or leaves the file at its old
// length: a torn entry at the end of a history would misalign every entry the
// mailer appends after it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/open_file.h"

namespace mailer {

// Cuts off what a failed write of `written` bytes left behind the old end
// `sizeBefore` of the file.
inline void cutBack(platform::NativeHandle handle, std::optional<std::uint64_t> sizeBefore,
                    std::size_t written) {
    if (written == 0 || !sizeBefore) return;
    // Another process may have appended between our size query and our write;
    // our bytes then start behind its entry, which must survive.
    std::uint64_t start = *sizeBefore;
    const std::int64_t position = platform::seekFile(handle, 0, platform::SeekFrom::Current);
    if (position >= static_cast<std::int64_t>(written)) {
        start = std::max(start, static_cast<std::uint64_t>(position) - written);
    }
    const auto sizeNow = platform::handleSize(handle);
    if (sizeNow && *sizeNow > start) platform::truncateFile(handle, start);
}

// Writes `bytes` at the handle's position (the end, for a handle opened for
// appending), and with `durably` puts them on the disk: a sync that fails is
// a failed write. False when the bytes did not all arrive (or reach the
// disk); what did arrive is cut off again.
inline bool writeOrCutBack(const platform::FileIo& io, platform::NativeHandle handle,
                           std::string_view bytes, bool durably) {
    const auto sizeBefore = platform::handleSize(handle);
    const std::size_t written = platform::writeFile(io, handle, bytes);
    if (written == bytes.size() && (!durably || platform::syncFile(handle))) return true;
    cutBack(handle, sizeBefore, written);
    return false;
}

inline bool writeWhole(const platform::FileIo& io, platform::NativeHandle handle,
                       std::string_view bytes) {
    return writeOrCutBack(io, handle, bytes, /*durably=*/false);
}

inline bool writeDurably(const platform::FileIo& io, platform::NativeHandle handle,
                         std::string_view bytes) {
    return writeOrCutBack(io, handle, bytes, /*durably=*/true);
}

// What must go with the entry of one writer call, done once the entry is on
// the disk under its name.
class EntryCommit {
  public:
    explicit EntryCommit(const std::function<void()>& afterEntry)
        : pending_(afterEntry ? &afterEntry : nullptr) {}
    // Only a call from the lastcall file is committed with an info file, and
    // only such an entry can be recognised at the end of a history.
    bool recordsTheCall() const { return pending_ != nullptr; }
    void entryWritten() {
        if (pending_ == nullptr) return;
        const std::function<void()>* commit = pending_;
        pending_ = nullptr;
        (*commit)();
    }

  private:
    const std::function<void()>* pending_;
};

// A history opened for appending atomically: the mailer may add its own
// entry at the same moment. Not open when it cannot be opened.
inline platform::NativeHandle openForAppending(const platform::NameResolver& names,
                                               const std::string& name) {
    return platform::openFile(names, name, platform::Access::ReadWrite, platform::Share::DenyNone,
                              /*append=*/true);
}

// Writes `bytes` whole to the open temporary file and links it in at `target`
// unless a file appeared there meanwhile; Failed also when the bytes or the
// name did not reach the disk.
inline platform::LinkResult publishNew(const platform::FileIo& io, platform::TemporaryFile& temp,
                                       const std::string& target, std::string_view bytes) {
    if (!writeWhole(io, temp.handle, bytes)) return platform::LinkResult::Failed;
    return temp.publish(target);
}

// Appends `entry` whole to the open `file` and on the disk, lets `commit`
// follow, and closes the file. False when the entry did not arrive whole.
inline bool appendEntry(const platform::FileIo& io, EntryCommit& commit, platform::OpenFile& file,
                        std::string_view entry) {
    const bool stored = writeDurably(io, file.handle, entry);
    if (stored) commit.entryWritten();
    file.close();
    return stored;
}

}  // namespace mailer
