#pragma once
// One write that either stores all its bytes or leaves the file at its old
// length: a torn entry at the end of a history would misalign every entry the
// mailer appends after it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/open_file.h"

namespace mailer {

// Writes `bytes` at the handle's position (the end, for a handle opened for
// appending). False when fewer bytes arrived; what did arrive is cut off again.
inline bool writeWhole(const platform::FileIo& io, int handle, std::string_view bytes) {
    const auto sizeBefore = platform::handleSize(handle);
    const std::size_t written = platform::writeFile(io, handle, bytes);
    if (written == bytes.size()) return true;
    if (written == 0 || !sizeBefore) return false;
    // Another process may have appended between our size query and our write;
    // our bytes then start behind its entry, which must survive.
    std::uint64_t start = *sizeBefore;
    const std::int64_t position = platform::seekFile(handle, 0, platform::SeekFrom::Current);
    if (position >= static_cast<std::int64_t>(written)) {
        start = std::max(start, static_cast<std::uint64_t>(position) - written);
    }
    const auto sizeNow = platform::handleSize(handle);
    if (sizeNow && *sizeNow > start) platform::truncateFile(handle, start);
    return false;
}

// What must go with the entry of one writer call, done once.
class EntryCommit {
  public:
    explicit EntryCommit(const std::function<void()>& afterEntry)
        : pending_(afterEntry ? &afterEntry : nullptr) {}
    // The entry is on disk: what goes with it follows now. An entry appended
    // to `appendedTo` is flushed first, so that a power cut cannot keep what
    // follows while losing the entry.
    void entryWritten(int appendedTo = -1) {
        if (pending_ == nullptr) return;
        if (appendedTo >= 0) platform::syncFile(appendedTo);
        const std::function<void()>* commit = pending_;
        pending_ = nullptr;
        (*commit)();
    }

  private:
    const std::function<void()>* pending_;
};

// A history opened for appending atomically: the mailer may add its own
// entry at the same moment. Not open when it cannot be opened.
inline int openForAppending(const platform::NameResolver& names, const std::string& name) {
    return platform::openFile(names, name, platform::Access::ReadWrite, platform::Share::DenyNone,
                              /*append=*/true);
}

// Writes `bytes` whole to the open temporary file, puts them on the disk and
// links the file in at `target` unless a file appeared there meanwhile;
// Failed also when the bytes did not reach the disk.
inline platform::LinkResult publishNew(const platform::FileIo& io, platform::TemporaryFile& temp,
                                       const std::string& target, std::string_view bytes) {
    if (!writeWhole(io, temp.handle, bytes) || !temp.sync()) return platform::LinkResult::Failed;
    return platform::linkNew(temp.path, target);
}

// Appends `entry` whole to the open `file`, lets `commit` follow once it is
// on disk, and closes the file. False when the entry did not arrive whole.
inline bool appendEntry(const platform::FileIo& io, EntryCommit& commit, platform::OpenFile& file,
                        std::string_view entry) {
    const bool stored = writeWhole(io, file.handle, entry);
    if (stored) commit.entryWritten(file.handle);
    file.close();
    return stored;
}

}  // namespace mailer
