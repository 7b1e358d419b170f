// POSIX steps of a file's commit: temporary files beside their names, links
// and renames into place, syncs, and the locks runs take turns by.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_paths_posix.h"
#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/files_posix_shared.h"
#include "platform/temporary_names.h"

namespace platform {
namespace {

using posix::descriptor;
using posix::handleOf;
using posix::openRetrying;
using posix::retryAfter;

// A lock file someone replaced by a FIFO or a device is no lock file.
int keepIfRegular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

namespace {

constexpr int kExclusiveFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int createExclusive(const std::string& path) {
    return openRetrying(path, kExclusiveFlags, 0666);
}

int createUnderFixedName(const std::string& directory, std::string_view fixedName,
                         std::string& madePath) {
    madePath = join(directory, fixedName);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = createExclusive(madePath);
        if (fd >= 0 || errno != EEXIST) return fd;
        // A leftover, or a link someone planted: the name is taken over,
        // what it pointed at stays untouched.
        if (::unlink(madePath.c_str()) != 0 && errno != ENOENT) return -1;
    }
    return -1;
}

// A killed run's temporary file is older than this: a run on another host
// (whose pid means nothing here) is long done with its own by then.
constexpr std::time_t kStaleSeconds = 60;

bool processEnded(unsigned long pid) {
    return pid > 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) &&
           ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The temporary files that runs killed on this host left in `directory`
// (their process is gone and they are not new): nobody will ever rename them.
void removeTemporariesOfEndedRuns(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<unsigned long> owner = ownerOf(entry->d_name);
        struct stat st {};
        if (!owner || !processEnded(*owner) ||
            ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds) {
            continue;
        }
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// A name taken already (another process's, a child's of this one) is just
// passed over: the create is exclusive. `clean`: listed just now, with no
// temporary file in it.
int createUnderNameOfItsOwn(const std::string& directory, std::string& madePath, bool clean) {
    static const unsigned long process = static_cast<unsigned long>(::getpid());
    static unsigned serial = 0;
    if (!clean) removeTemporariesOfEndedRuns(directory);
    for (int attempt = 0; attempt < 64; ++attempt) {
        madePath = join(directory, temporaryName(process, serial++));
        const int fd = createExclusive(madePath);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool posix::isTemporaryName(std::string_view name) {
    return ownerOf(name).has_value();
}

NativeHandle createTemporary(const std::string& nativePath, std::string& madePath,
                             std::string_view fixedName, const std::optional<std::string>& listed) {
    const std::string directory = nativeDirectory(nativePath);
    // A file a killed run left is a minute old before it is removed: one
    // that was not there a moment ago cannot be due yet.
    const bool clean = listed && *listed == directory;
    const int fd = fixedName.empty() ? createUnderNameOfItsOwn(directory, madePath, clean)
                                     : createUnderFixedName(directory, fixedName, madePath);
    // Whatever stands under the name is not this run's: nobody may delete it later.
    if (fd < 0) madePath.clear();
    return handleOf(fd);
}

bool syncFile(NativeHandle handle) {
    int result;
    do {
        result = ::fsync(descriptor(handle));
    } while (retryAfter(result));
    return result == 0;
}

bool replaceFile(const std::string& fromNative, const std::string& toNative) {
    return ::rename(fromNative.c_str(), toNative.c_str()) == 0;
}

namespace {

// What a file system says that cannot sync a directory, as opposed to a
// sync that failed.
bool cannotSyncDirectories(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool syncDirectoryHandle(NativeHandle directory) {
    if (syncFile(directory)) return true;
    return cannotSyncDirectories(errno);
}

bool syncWholeFileSystem(NativeHandle fileHandle) {
#ifdef __linux__
    if (isValid(fileHandle)) return ::syncfs(descriptor(fileHandle)) == 0;
#else
    (void)fileHandle;
#endif
    ::sync();
    return true;
}

bool sameFile(NativeHandle handle, const std::string& path) {
    struct stat byHandle {};
    struct stat byName {};
    return ::fstat(descriptor(handle), &byHandle) == 0 && ::lstat(path.c_str(), &byName) == 0 &&
           byHandle.st_dev == byName.st_dev && byHandle.st_ino == byName.st_ino;
}

}  // namespace

bool syncDirectoryOf(const std::string& nativePath, NativeHandle fileHandle,
                     NativeHandle directoryHandle) {
    if (isValid(directoryHandle)) return syncDirectoryHandle(directoryHandle);
    const int directory =
        openRetrying(nativeDirectory(nativePath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return errno == EACCES && syncWholeFileSystem(fileHandle);
    const bool synced = syncDirectoryHandle(handleOf(directory));
    ::close(directory);
    return synced;
}

LinkResult publishNew(NativeHandle handle, const std::string& fromNative,
                      const std::string& toNative) {
    if (!syncFile(handle)) return LinkResult::Failed;
    if (::link(fromNative.c_str(), toNative.c_str()) != 0) {
        return errno == EEXIST ? LinkResult::Exists : LinkResult::Failed;
    }
    if (syncDirectoryOf(toNative, handle)) return LinkResult::Linked;
    // A name that might not survive a power cut is taken back: nothing else
    // can have used it in this moment.
    if (sameFile(handle, toNative)) ::unlink(toNative.c_str());
    return LinkResult::Failed;
}

ReplaceResult replaceDurably(NativeHandle handle, const std::string& fromNative,
                             const std::string& toNative, NativeHandle directoryHandle,
                             bool dataSynced) {
    if ((!dataSynced && !syncFile(handle)) || !replaceFile(fromNative, toNative)) {
        return ReplaceResult::Failed;
    }
    return syncDirectoryOf(toNative, handle, directoryHandle) ? ReplaceResult::Replaced
                                                              : ReplaceResult::NotDurable;
}

bool openFilesCanBeReplaced() {
    return true;
}

bool canBeReplaced(const std::string& toNative) {
    struct stat st {};
    if (::lstat(toNative.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    struct stat directory {};
    if (::stat(nativeDirectory(toNative).c_str(), &directory) == 0 &&
        (directory.st_mode & S_ISVTX) != 0) {
        const uid_t self = ::geteuid();
        if (self != 0 && st.st_uid != self && directory.st_uid != self) return false;
    }
#ifdef FS_IOC_GETFLAGS
    if (S_ISREG(st.st_mode)) {
        const int fd = openRetrying(toNative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = 0;
            const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
            ::close(fd);
            if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) return false;
        }
    }
#endif
    return true;
}

bool deleteNative(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool handleIsFile(const NameResolver& names, NativeHandle handle, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    struct stat byHandle {};
    struct stat byName {};
    return path && ::fstat(descriptor(handle), &byHandle) == 0 &&
           ::stat(path->c_str(), &byName) == 0 && byHandle.st_dev == byName.st_dev &&
           byHandle.st_ino == byName.st_ino;
}

native::LockAttempt native::tryLock(NativeHandle handle) {
    if (::flock(descriptor(handle), LOCK_EX | LOCK_NB) == 0) return LockAttempt::Locked;
    if (errno == ENOLCK || errno == ENOTSUP || errno == EOPNOTSUPP) return LockAttempt::Unsupported;
    if (errno != EWOULDBLOCK && errno != EINTR) return LockAttempt::Failed;
    return LockAttempt::Busy;
}

void native::pauseBeforeNextTry() {
    timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// The lock of a directory is flock on a handle of the directory itself.
NativeHandle openDirectory(const NameResolver& names, std::string_view name) {
    return handleOf(posix::openByName(names, name.empty() ? std::string_view(".") : name,
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// relaydex-<device>-<inode>-<what>.lck in /run/lock, else /tmp.
NativeHandle openHostLock(const NameResolver& names, std::string_view name, std::string_view what) {
    std::optional<std::string> path =
        resolvePath(names, name.empty() ? std::string_view(".") : name);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0) return kInvalidHandle;
    char identity[48];
    std::snprintf(identity, sizeof identity, "relaydex-%llx-%llx-",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string lockName = identity + std::string(what) + ".lck";
    // Every run on the host must find the same file, whatever its TMPDIR.
    for (const char* place : {"/run/lock", "/tmp"}) {
        const std::string lockPath = join(place, lockName);
        // Only ever opened for its lock: nothing is read or written through it.
        int fd = openRetrying(lockPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = openRetrying(lockPath, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) ::fchmod(fd, 0666);
            if (fd < 0 && errno == EEXIST) {
                fd = openRetrying(lockPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            }
        }
        if (fd >= 0) return handleOf(keepIfRegular(fd));
    }
    return kInvalidHandle;
}

void copyPermissionsOf(const std::string& nativePath, NativeHandle handle) {
    struct stat st {};
    ::fchmod(descriptor(handle),
             ::stat(nativePath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
}

void copyPermissions(NativeHandle fromHandle, NativeHandle toHandle) {
    struct stat st {};
    if (::fstat(descriptor(fromHandle), &st) == 0) {
        ::fchmod(descriptor(toHandle), st.st_mode & 07777);
    }
}

}  // namespace platform
