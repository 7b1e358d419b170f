// POSIX files behind DOS-form names. There are no sharing modes here: a plain
// open serves both deny-none and compatibility callers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/dos_paths_posix.h"
#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/files_posix_shared.h"
#include "platform/terminal.h"

namespace platform {
namespace posix {

// errno is read here, so call this straight after the system call, with nothing between that could
// set errno. While a stop signal is pending the answer is false, and the calling loops then treat
// the interrupted call as a failure and end.
bool retryAfter(long result) {
    return result < 0 && errno == EINTR && !signalKeyPending();
}

int openRetrying(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        // The mode matters only with O_CREAT in the flags, and the process's umask still takes
        // bits away from it.
        fd = ::open(path.c_str(), flags, mode);
    } while (retryAfter(fd));
    return fd;
}

int openByName(const NameResolver& names, std::string_view name, int flags) {
    // Usually the file stands under its name as written: what opens there is
    // what the lookup would find, so it need not look first.
    if (const std::optional<std::string> exact = asWritten(names, name)) {
        // The flags must not hold O_CREAT: no mode is passed, and a file made here would bypass
        // the lookup of another spelling. Any failure, not just a missing file, falls through to
        // the full lookup.
        const int fd = openRetrying(*exact, flags);
        if (fd >= 0) return fd;
    }
    const std::optional<std::string> path = resolvePath(names, name);
    return path ? openRetrying(*path, flags) : -1;
}

std::size_t writeRepeating(int fd, std::string_view bytes, bool stopOnSignalKey) {
    std::size_t moved = 0;
    while (moved < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + moved, bytes.size() - moved);
        // An interrupted write moved nothing, so the same bytes are offered again from the same
        // offset.
        if (n < 0 && errno == EINTR && !(stopOnSignalKey && signalKeyPending())) continue;
        // Zero ends the loop as well, since repeating it could go on forever. A full pipe behind a
        // non-blocking descriptor also lands here, and the caller sees a short count.
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

}  // namespace posix

const std::string_view native::kPathSeparators = "/";

namespace {

using posix::descriptor;
using posix::handleOf;
using posix::openRetrying;
using posix::retryAfter;

// `unreadable`: a directory on the way could not be listed for want of
// descriptors, so a missing file may well be there.
// What a stat of a resolved name gives; absent for a missing name.
std::optional<struct stat> statOfResolved(const Resolved& resolved) {
    if (resolved.missing) return std::nullopt;
    // A status the lookup already holds is used again, which saves a second stat.
    if (resolved.status) return resolved.status;
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent.
    if (::stat(resolved.path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::optional<struct stat> statOf(const NameResolver& names, std::string_view name,
                                  bool* unreadable = nullptr) {
    std::optional<Resolved> resolved = resolve(names, name);
    if (!resolved) return std::nullopt;
    // Written only when the name resolves; otherwise the caller's starting value stands, so it has
    // to be initialized.
    if (unreadable != nullptr) *unreadable = resolved->unreadable;
    return statOfResolved(*resolved);
}

// Only a regular file is a file to DOS callers; with `anyKind` anything but a directory.
int keepIfFile(int fd, bool anyKind) {
    if (fd < 0) return -1;
    struct stat st {};
    const bool usable =
        ::fstat(fd, &st) == 0 && (anyKind ? !S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (!usable) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A create that never goes through a symbolic link: a link at the name is
// removed and the file made afresh; a file already there is truncated.
int createReplacingLink(const std::string& path) {
    constexpr int kBase = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    // Another process may change the name between any two steps below, so each lost race starts
    // again, at most eight times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_EXCL succeeds only where nothing stands at the name, and it does not follow even a
        // dangling link. Success therefore means a new file.
        int fd = openRetrying(path, kBase | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
        struct stat st {};
        // lstat looks at the link itself. If it fails, the entry may have gone since the open, so
        // the create is tried again.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // ENOENT means that someone else removed the link first, which serves as well.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
            continue;
        }
        fd = openRetrying(path, kBase | O_TRUNC);
        // O_NOFOLLOW gives ELOOP when a link took the file's place after the lstat; only that case
        // goes round again.
        if (fd >= 0 || errno != ELOOP) return fd;
    }
    return -1;
}

}  // namespace

bool fileExists(const NameResolver& names, std::string_view name) {
    bool unreadable = false;
    std::optional<struct stat> st = statOf(names, name, &unreadable);
    // Not knowing is not absence: the open that follows reports the failure.
    if (!st) return unreadable;
    // FIFOs and devices count as existing here, although openFile turns them away without
    // `anyKind`.
    return !S_ISDIR(st->st_mode);
}

std::optional<std::uint64_t> fileSize(const NameResolver& names, std::string_view name) {
    std::optional<struct stat> st = statOf(names, name);
    // stat reports a size for a directory too, but callers get none.
    if (!st || S_ISDIR(st->st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st->st_size);
}

bool directoryExists(const NameResolver& names, std::string_view name) {
    std::optional<struct stat> st = statOf(names, name);
    return st && S_ISDIR(st->st_mode);
}

std::vector<std::string> caseVariants(const std::string& nativeDirectory, std::string_view name) {
    std::vector<std::string> variants;
    DIR* listing = ::opendir(nativeDirectory.c_str());
    // A directory that cannot be listed gives the same empty result as one without variants.
    if (listing == nullptr) return variants;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view found = entry->d_name;
        // For "Data.txt" this takes "DATA.TXT" and "data.txt" but not "Data.txt" itself. The
        // results keep the order of the listing, which is not sorted.
        if (found != name && equalsFolded(found, name)) {
            variants.push_back(join(nativeDirectory, found));
        }
    }
    ::closedir(listing);
    return variants;
}

NativeHandle openFile(const NameResolver& names, std::string_view name, Access access,
                      Share /*share*/, bool append, bool anyKind) {
    // Non-blocking, so that a FIFO in a file's place cannot stall the run.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (access) {
        case Access::Read:
            flags |= O_RDONLY;
            break;
        case Access::Write:
            flags |= O_WRONLY;
            break;
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    // With O_APPEND each write goes to the end of the file, wherever seekFile last put the
    // position.
    if (append) flags |= O_APPEND;
    // The kind is checked only after the open, which is why the open itself must not block.
    return handleOf(keepIfFile(posix::openByName(names, name, flags), anyKind));
}

NativeHandle createFile(const NameResolver& names, std::string_view name, bool replaceLink) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path) return kInvalidHandle;
    if (replaceLink) return handleOf(createReplacingLink(*path));
    constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // O_TRUNC leaves a FIFO as it is, and keepIfFile then refuses it.
    return handleOf(keepIfFile(openRetrying(*path, kFlags, 0666), false));
}

// Creates a missing file, unlike openFile with `append`, which needs an existing one. The handle
// is for writing only, so reads through it fail.
NativeHandle openAppending(const NameResolver& names, std::string_view name, bool anyKind) {
    std::optional<std::string> path = resolvePath(names, name);
    if (!path) return kInvalidHandle;
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    return handleOf(keepIfFile(openRetrying(*path, kFlags, 0666), anyKind));
}

namespace {

std::string finalPathOf(const Resolved& resolved) {
    const std::string& path = resolved.path;
    struct stat st {};
    // Only a link in the last component leads to realpath, which then resolves links in the
    // directories on the way too. Other paths come back as they are.
    if (resolved.missing || resolved.status || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISLNK(st.st_mode)) {
        return path;
    }
    // Given a null buffer, realpath allocates the result, which must be freed. It fails on a
    // dangling link, and the link's own path is returned.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string result(real);
    std::free(real);
    return result;
}

}  // namespace

std::optional<std::string> finalPath(const NameResolver& names, std::string_view name) {
    std::optional<Resolved> resolved = resolve(names, name);
    if (!resolved) return std::nullopt;
    return finalPathOf(*resolved);
}

NameLookup lookUpName(const NameResolver& names, std::string_view name) {
    NameLookup lookup;
    // One lookup serves all the answers, so the directories are not searched again for each.
    std::optional<Resolved> resolved = resolve(names, name);
    if (!resolved) return lookup;
    const std::optional<struct stat> st = statOfResolved(*resolved);
    lookup.fileExists = st ? !S_ISDIR(st->st_mode) : resolved->unreadable;
    lookup.directoryExists = st && S_ISDIR(st->st_mode);
    lookup.finalPath = finalPathOf(*resolved);
    // Moved only now, because statOfResolved and finalPathOf above still read the path.
    lookup.path = std::move(resolved->path);
    lookup.listedClean = std::move(resolved->listedClean);
    return lookup;
}

std::int64_t seekFile(NativeHandle handle, std::int64_t offset, SeekFrom from) {
    int whence = SEEK_SET;
    if (from == SeekFrom::Current) whence = SEEK_CUR;
    if (from == SeekFrom::End) whence = SEEK_END;
    off_t position = ::lseek(descriptor(handle), static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

ReadResult readFile(NativeHandle handle, char* buffer, std::size_t count) {
    ReadResult result;
    // A short read is not the end of the file: a pipe may hand over its bytes in pieces. Only zero
    // or an error stops the loop early.
    while (result.count < count) {
        const ssize_t n = ::read(descriptor(handle), buffer + result.count, count - result.count);
        if (retryAfter(n)) continue;
        if (n == 0) break;
        if (n < 0) {
            // Bytes read before the error stay counted. An interrupted read with a stop signal
            // pending also ends here.
            result.failed = true;
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

std::string readAt(NativeHandle handle, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t moved = 0;
    while (moved < count) {
        // pread leaves the handle's position alone, so calls to readFile can be mixed in.
        const ssize_t n = ::pread(descriptor(handle), bytes.data() + moved, count - moved,
                                  static_cast<off_t>(offset + moved));
        if (retryAfter(n)) continue;
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
    }
    // Cut to what arrived: with 10 bytes left after the offset, a request for 16 returns 10. An
    // error shortens the result in the same way.
    bytes.resize(moved);
    return bytes;
}

std::size_t writeFile(NativeHandle handle, std::string_view bytes) {
    return posix::writeRepeating(descriptor(handle), bytes, /*stopOnSignalKey=*/true);
}

namespace {

// All of `count` vectors, or as much as the system takes.
std::size_t writeVectors(int fd, iovec* next, std::size_t count) {
    std::size_t moved = 0;
    while (count > 0) {
        const ssize_t n = ::writev(fd, next, static_cast<int>(count));
        if (retryAfter(n)) continue;
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
        std::size_t done = static_cast<std::size_t>(n);
        // With lengths 3, 5 and 4 and 6 bytes taken, the first vector is done and 3 bytes of the
        // second; the next call starts at its fourth byte with length 2. The comparison includes
        // equality so that finished and empty vectors are stepped over.
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return moved;
}

}  // namespace

std::size_t native::writeParts(NativeHandle handle, const std::string_view* parts,
                               std::size_t count) {
    constexpr std::size_t kGroup = 8;
    iovec vectors[kGroup];
    std::size_t grouped = 0;
    std::size_t asked = 0;
    std::size_t moved = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A full group goes out only when another part follows, so the last group is left to the
        // final return: 20 parts go as 8, 8 and 4.
        if (grouped == kGroup) {
            moved += writeVectors(descriptor(handle), vectors, grouped);
            // Stops after a short group, so that no later part lands behind a gap.
            if (moved < asked) return moved;
            grouped = 0;
        }
        // iovec has no const form; writev only reads from the memory.
        vectors[grouped++] = {const_cast<char*>(parts[i].data()), parts[i].size()};
        asked += parts[i].size();
    }
    return moved + writeVectors(descriptor(handle), vectors, grouped);
}

std::optional<std::uint64_t> handleSize(NativeHandle handle) {
    struct stat st {};
    if (::fstat(descriptor(handle), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool truncateFile(NativeHandle handle, std::uint64_t length) {
    // A larger length would turn negative in the cast to off_t.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    int result;
    do {
        // A length beyond the end extends the file with zeros; the position does not move in
        // either case.
        result = ::ftruncate(descriptor(handle), static_cast<off_t>(length));
    } while (retryAfter(result));
    return result == 0;
}

void closeFile(NativeHandle handle) {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    if (isValid(handle)) ::close(descriptor(handle));
}

bool deleteFile(const NameResolver& names, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    // unlink removes a link itself and leaves its target.
    return path && ::unlink(path->c_str()) == 0;
}

bool renameFile(const NameResolver& names, std::string_view from, std::string_view to) {
    std::optional<std::string> source = resolvePath(names, from);
    std::optional<std::string> target = resolvePath(names, to);
    // An existing target is replaced in one step. A target on another file system makes the call
    // fail, as nothing is copied.
    return source && target && ::rename(source->c_str(), target->c_str()) == 0;
}

}  // namespace platform
