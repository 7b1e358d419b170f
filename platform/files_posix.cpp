// POSIX files behind DOS-form names. There are no sharing modes here: a plain
// open serves both deny-none and compatibility callers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> writeLimit{kNoLimit};
std::atomic<std::size_t> readLimit{kNoLimit};

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& base, std::string_view component) {
    if (base.empty()) return std::string(component);
    if (base.back() == '/') return base + std::string(component);
    return base + "/" + std::string(component);
}

// The entry of `directory` whose name equals `component` but for ASCII case;
// with several, the smallest name, so that the choice does not depend on the
// directory's order.
std::optional<std::string> findFolded(const std::string& directory, std::string_view component) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (equalsFolded(name, component) && (!found || name < *found)) found = std::string(name);
    }
    ::closedir(dir);
    return found;
}

// The native directory a drive letter stands for; absent when it is not mapped.
// The variable's letter may be written in either case, the upper one wins.
std::optional<std::string> driveDirectory(char letter) {
    for (const char variableLetter : {foldAscii(letter), lowerAscii(letter)}) {
        std::string variable = "RELAYDEX_DRIVE_";
        variable += variableLetter;
        const char* value = std::getenv(variable.c_str());
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::string> resolvePath(std::string_view dosName) {
    if (dosName.empty()) return std::nullopt;
    std::string base;
    std::string_view rest = dosName;
    if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':') {
        std::optional<std::string> drive = driveDirectory(rest[0]);
        if (!drive) return std::nullopt;
        base = *drive;
        rest.remove_prefix(2);
    } else if (isSeparator(rest[0])) {
        base = "/";
    }
    while (!rest.empty()) {
        while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (end == 0) break;
        std::string_view component = rest.substr(0, end);
        rest.remove_prefix(end);
        std::string exact = join(base, component);
        if (!entryExists(exact)) {
            if (std::optional<std::string> folded = findFolded(base, component)) {
                exact = join(base, *folded);
            }
        }
        base = std::move(exact);
    }
    if (base.empty()) return std::nullopt;
    return base;
}

namespace {

std::optional<struct stat> statOf(std::string_view name) {
    std::optional<std::string> path = resolvePath(name);
    if (!path) return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return st;
}

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A create that never goes through a symbolic link: a link at the name is
// removed and the file made afresh; a file already there is truncated.
int createReplacingLink(const std::string& path) {
    constexpr int kBase = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = openRetrying(path, kBase | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
            continue;
        }
        fd = openRetrying(path, kBase | O_TRUNC);
        if (fd >= 0 || errno != ELOOP) return fd;
    }
    return -1;
}

}  // namespace

bool fileExists(std::string_view name) {
    std::optional<struct stat> st = statOf(name);
    return st && !S_ISDIR(st->st_mode);
}

std::optional<std::uint64_t> fileSize(std::string_view name) {
    std::optional<struct stat> st = statOf(name);
    if (!st || S_ISDIR(st->st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st->st_size);
}

int openFile(std::string_view name, Access access, Share /*share*/, bool append) {
    std::optional<std::string> path = resolvePath(name);
    if (!path) return -1;
    int flags = O_CLOEXEC;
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
    if (append) flags |= O_APPEND;
    int fd = openRetrying(*path, flags);
    if (fd < 0) return -1;
    // A directory is not a file to DOS callers.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int createFile(std::string_view name, bool replaceLink) {
    std::optional<std::string> path = resolvePath(name);
    if (!path) return -1;
    if (replaceLink) return createReplacingLink(*path);
    return openRetrying(*path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::int64_t seekFile(int handle, std::int64_t offset, SeekFrom from) {
    int whence = SEEK_SET;
    if (from == SeekFrom::Current) whence = SEEK_CUR;
    if (from == SeekFrom::End) whence = SEEK_END;
    off_t position = ::lseek(handle, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::size_t readFile(int handle, char* buffer, std::size_t count) {
    std::size_t limit = readLimit.load(std::memory_order_relaxed);
    if (count > limit) count = limit;
    std::size_t moved = 0;
    while (moved < count) {
        ssize_t n = ::read(handle, buffer + moved, count - moved);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

std::string readBytes(int handle, std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(readFile(handle, bytes.data(), count));
    return bytes;
}

std::size_t writeFile(int handle, std::string_view bytes) {
    std::size_t count = bytes.size();
    std::size_t limit = writeLimit.load(std::memory_order_relaxed);
    if (count > limit) count = limit;
    std::size_t moved = 0;
    while (moved < count) {
        ssize_t n = ::write(handle, bytes.data() + moved, count - moved);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

std::optional<std::uint64_t> handleSize(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool truncateFile(int handle, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    int result;
    do {
        result = ::ftruncate(handle, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void closeFile(int handle) {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    if (handle >= 0) ::close(handle);
}

bool deleteFile(std::string_view name) {
    std::optional<std::string> path = resolvePath(name);
    return path && ::unlink(path->c_str()) == 0;
}

bool renameFile(std::string_view from, std::string_view to) {
    std::optional<std::string> source = resolvePath(from);
    std::optional<std::string> target = resolvePath(to);
    return source && target && ::rename(source->c_str(), target->c_str()) == 0;
}

void setWriteLimitForTesting(std::optional<std::size_t> maxBytesPerWrite) {
    writeLimit.store(maxBytesPerWrite.value_or(kNoLimit), std::memory_order_relaxed);
}

void setReadLimitForTesting(std::optional<std::size_t> maxBytesPerRead) {
    readLimit.store(maxBytesPerRead.value_or(kNoLimit), std::memory_order_relaxed);
}

std::optional<std::string> unmappedDriveVariable(std::string_view dosName) {
    if (dosName.size() < 2 || !isLetter(dosName[0]) || dosName[1] != ':') return std::nullopt;
    if (driveDirectory(dosName[0])) return std::nullopt;
    return std::string("RELAYDEX_DRIVE_") + foldAscii(dosName[0]);
}

}  // namespace platform
