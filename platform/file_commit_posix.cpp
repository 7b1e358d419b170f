// POSIX steps of a file's commit: temporary files beside their names, links
// and renames into place, syncs, and the locks runs take turns by.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/dos_paths_posix.h"
#include "platform/files.h"
#include "platform/files_posix_shared.h"
#include "platform/terminal.h"

namespace platform {
namespace {

using posix::openRetrying;
using posix::retryAfter;

}  // namespace

std::string nativeDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

// A name taken already (another process's, a child's of this one) is just
// passed over: the create is exclusive.
int createUnderNameOfItsOwn(const std::string& directory, std::string& madePath) {
    static const unsigned process = static_cast<unsigned>(::getpid());
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        const unsigned tag = (process * 64u + serial++) & 0xFFFFFu;
        std::snprintf(name, sizeof name, "RDX%05X.TMP", tag);
        madePath = join(directory, name);
        const int fd = createExclusive(madePath);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

int createTemporary(const std::string& nativePath, std::string& madePath,
                    std::string_view fixedName) {
    const std::string directory = nativeDirectory(nativePath);
    const int fd = fixedName.empty() ? createUnderNameOfItsOwn(directory, madePath)
                                     : createUnderFixedName(directory, fixedName, madePath);
    // Whatever stands under the name is not this run's: nobody may delete it later.
    if (fd < 0) madePath.clear();
    return fd;
}

bool syncFile(int handle) {
    int result;
    do {
        result = ::fsync(handle);
    } while (retryAfter(result));
    return result == 0;
}

bool replaceFile(const std::string& fromNative, const std::string& toNative) {
    return ::rename(fromNative.c_str(), toNative.c_str()) == 0;
}

LinkResult linkNew(const std::string& fromNative, const std::string& toNative) {
    if (::link(fromNative.c_str(), toNative.c_str()) == 0) return LinkResult::Linked;
    return errno == EEXIST ? LinkResult::Exists : LinkResult::Failed;
}

bool deleteNative(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool handleIsFile(const NameResolver& names, int handle, std::string_view name) {
    std::optional<std::string> path = resolvePath(names, name);
    struct stat byHandle {};
    struct stat byName {};
    return path && ::fstat(handle, &byHandle) == 0 && ::stat(path->c_str(), &byName) == 0 &&
           byHandle.st_dev == byName.st_dev && byHandle.st_ino == byName.st_ino;
}

bool lockHandle(int handle) {
    return lockHandle(FileIo{}, handle);
}

bool lockHandle(const FileIo& io, int handle) {
    const double deadline = systemMonotonicSeconds() + io.lockWaitSeconds;
    for (;;) {
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (signalKeyPending() || systemMonotonicSeconds() >= deadline) return false;
        timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

int openDirectory(const NameResolver& names, std::string_view name) {
    std::optional<std::string> path =
        resolvePath(names, name.empty() ? std::string_view(".") : name);
    if (!path) return -1;
    return openRetrying(*path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void copyPermissions(int fromHandle, int toHandle) {
    struct stat st {};
    if (::fstat(fromHandle, &st) == 0) ::fchmod(toHandle, st.st_mode & 07777);
}

}  // namespace platform
