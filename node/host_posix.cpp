/*
 * Answers the host calls with POSIX system calls. openNodeFile judges the descriptor it has
 * already opened, so that the checks and the bytes belong to the same file, and that descriptor
 * later carries the lock. The caller owns it from then on and gives it back through closeNodeFile.
 * Failures come back as an absent value or false, with a text in error where the call takes one.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "node/child_run.h"
#include "node/host.h"
#include "platform/files_posix_shared.h"
#include "platform/process.h"

extern char** environ;

namespace node {
namespace {

constexpr std::size_t kMaxNodeFileBytes = 1 << 20;

void writeAll(int fd, std::string_view bytes) {
    platform::posix::writeRepeating(fd, bytes, /*stopOnSignalKey=*/false);
}

bool isExecutableFile(const std::string& path) {
    // A directory passes access with X_OK when it may be searched, so the test for a regular file
    // is needed as well.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string directoryOf(const std::string& path) {
    // "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a bare "x" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a node file that can be read is not taken.
std::optional<std::string> refusal(const struct stat& st, const std::string& name) {
    if (!S_ISREG(st.st_mode)) return "the node file " + name + " is not a regular file";
    // What it says runs as the service's user, often root.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the node file " + name + " may be written by others than its owner: chmod go-w " +
               name;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        return "the node file " + name + " belongs to user " + std::to_string(st.st_uid) +
               ", neither root nor the user running " + std::string(kMe);
    }
    return std::nullopt;
}

}  // namespace

void passOn(std::string_view bytes, int fd) {
    writeAll(fd, bytes);
}

std::optional<NodeFile> openNodeFile(const std::string& name, std::string& error) {
    struct stat st {};
    // Only a missing name is reported here; another failure of stat is left to the open below and
    // its message.
    if (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        error = "no node file " + name;
        return std::nullopt;
    }
    // Not blocking: a FIFO in its place is refused, not waited on.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // fstat overwrites what stat found by name: a file swapped in between the two calls is judged
    // as what was really opened.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        error = "cannot read the node file " + name;
        return std::nullopt;
    }
    if (std::optional<std::string> refused = refusal(st, name)) {
        ::close(fd);
        error = *refused;
        return std::nullopt;
    }
    NodeFile file;
    file.fd = platform::posix::handleOf(fd);
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The size is tested before the end of file is, so a file of 1048577 bytes fails on the
        // read that returns 0, while one of 1048576 bytes is taken.
        if (got < 0 || file.bytes.size() > kMaxNodeFileBytes) {
            ::close(fd);
            error = "cannot read the node file " + name;
            return std::nullopt;
        }
        if (got == 0) break;
        file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return file;
}

bool lockNodeFile(platform::NativeHandle fd) {
    while (::flock(platform::posix::descriptor(fd), LOCK_EX) != 0) {
        // A signal ends the wait with EINTR; the loop then waits again unless a stop was asked
        // for.
        if (errno != EINTR || stopRequested()) return false;
    }
    return true;
}

void unlockNodeFile(platform::NativeHandle fd) {
    ::flock(platform::posix::descriptor(fd), LOCK_UN);
}

void closeNodeFile(platform::NativeHandle fd) {
    if (platform::isValid(fd)) ::close(platform::posix::descriptor(fd));
}

bool sameStamp(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    // Two absent stamps are equal, so a file that stays missing counts as unchanged; one that
    // appears or vanishes counts as changed.
    if (!a || !b) return !a && !b;
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec &&
           a->changed.tv_sec == b->changed.tv_sec && a->changed.tv_nsec == b->changed.tv_nsec;
}

std::optional<FileStamp> stampOf(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) return std::nullopt;
    // The change time moves even when a writer puts the old modification time back, and a file
    // replaced by renaming shows in its inode.
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

void useDrives(const std::vector<Assignment>& drives) {
    // The names are copied first, because unsetenv alters the very array this loop walks.
    std::vector<std::string> inherited;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("RELAYDEX_DRIVE_")) {
            inherited.emplace_back(text.substr(0, text.find('=')));
        }
    }
    for (const std::string& name : inherited) ::unsetenv(name.c_str());
    for (const Assignment& drive : drives) ::setenv(drive.name.c_str(), drive.value.c_str(), 1);
}

std::optional<std::string> findProgram(const std::optional<std::string>& configured,
                                       const std::string& name, std::string& error) {
    // A configured program that cannot be run is an error; no other place is tried in its stead.
    if (configured) {
        if (isExecutableFile(*configured)) return configured;
        error = "cannot run " + *configured;
        return std::nullopt;
    }
    const std::string self = platform::programFilePath();
    const std::string beside = directoryOf(self) + "/" + name;
    if (isExecutableFile(beside)) return beside;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // An empty entry before a colon is the current directory: ":/bin" tries "./relaydex", then
        // "/bin/relaydex".
        std::string candidate(colon == 0 ? std::string_view(".") : rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        candidate.append("/").append(name);
        if (isExecutableFile(candidate)) return candidate;
    }
    error = "no " + name + " beside " + self + " or on PATH";
    return std::nullopt;
}

bool enterDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
    return buffer;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace node
