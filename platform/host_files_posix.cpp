// Host files by their paths as written, on POSIX.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files_posix_shared.h"
#include "platform/host_files.h"

namespace platform {
namespace {

using posix::descriptor;
using posix::handleOf;

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISFIFO(mode)) return FileKind::Pipe;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// The kind and size of an open file; the handle is closed again on an error.
HostFile described(int fd) {
    HostFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // errno is taken before close, which may overwrite it.
        file.error = std::strerror(errno);
        ::close(fd);
        return file;
    }
    file.handle = handleOf(fd);
    file.kind = kindOf(status.st_mode);
    // Only for a regular file is this the number of bytes to read; a pipe or device gives no
    // usable length here.
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

HostFile failed(std::string error) {
    HostFile file;
    file.error = std::move(error);
    return file;
}

// A file without a name in `directory`, or one named and gone at once where
// the file system has no unnamed ones.
int unnamedFile(const std::string& directory) {
    // Any failure here, not just missing support, falls through to the named file, so the errno a
    // caller reports is the one mkostemp left.
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd != -1) return fd;
    std::string name = directory + "/relaydex-history-XXXXXX";
    // mkostemp writes the chosen letters over the X's in `name`, so unlink removes that very file;
    // its data lives on until the descriptor is closed.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd != -1) ::unlink(name.c_str());
    return fd;
}

}  // namespace

HostFile openHostFile(const std::string& path) {
    int fd;
    do {
        // O_NOCTTY keeps a terminal given as the path from becoming the controlling one.
        // O_NONBLOCK stays set on the descriptor returned.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return failed(std::strerror(errno));
    return described(fd);
}

HostFile standardInputAsFile(const std::string& temporaryDirectory) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) return failed(std::strerror(errno));
    if (S_ISREG(status.st_mode)) {
        // A duplicate, so that closing the returned handle leaves standard input open. The two
        // share one file position, which the pread in readAtInto neither uses nor moves.
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd == -1) return failed(std::strerror(errno));
        return described(fd);
    }
    // A pipe cannot be read twice nor at an offset.
    const int fd = unnamedFile(temporaryDirectory);
    if (fd == -1) {
        return failed("temporary file in " + temporaryDirectory + ": " + std::strerror(errno));
    }
    std::string piece(1 << 20, '\0');
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return failed(error);
        }
        // Zero means every writer has closed its end; a read shorter than the buffer is normal and
        // just goes round again.
        if (got == 0) break;
        const auto count = static_cast<std::size_t>(got);
        if (posix::writeRepeating(fd, std::string_view(piece.data(), count), false) < count) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return failed("temporary file: " + error);
        }
    }
    // Measured after the copying, so the size is the bytes copied and the kind is Regular,
    // whatever standard input was.
    return described(fd);
}

ReadResult readAtInto(NativeHandle handle, char* into, std::size_t count, std::uint64_t offset,
                      std::string& error) {
    ReadResult result;
    while (result.count < count) {
        // pread may give less than asked: of 100 bytes at offset 1000, a first 60 leave 40 to be
        // read at 1060.
        const ssize_t read = ::pread(descriptor(handle), into + result.count, count - result.count,
                                     static_cast<off_t>(offset + result.count));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            // Bytes read before the failure stay counted, so a failed result can still have a
            // count above 0.
            result.failed = true;
            error = std::strerror(errno);
        }
        if (read <= 0) break;
        result.count += static_cast<std::size_t>(read);
    }
    return result;
}

NativeHandle standardOutputHandle() {
    return handleOf(STDOUT_FILENO);
}

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process is allowed, say 4 on a machine of 16. The call fails
    // where the kernel's mask is larger than `set`; hardware_concurrency then answers, and may say
    // 0 for unknown.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
