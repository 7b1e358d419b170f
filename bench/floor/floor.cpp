// The least a crash-safe run must do, for the benchmarks to measure the
// program against: the same reads, appends, links, renames and syncs in the
// same order, nothing else: no status lines, no screen, no name lookup, no
// formatting. Its entries are filler bytes of the right size.
//
//   relaydex-floor CONCORD-DIR KEY-HEX STEP...
//
// Steps, done in the order given between the info file's preparation and its
// rename:
//   config=FILE              read a mailer configuration whole
//   lastcaller=FILE          overwrite its first 84 bytes in place, sync
//   append=FILE:SIZE         append an entry after reading the file's tail
//   new=FILE:SIZE            write a new file beside FILE, sync, link, sync the directory
//   list=FILE:MAX            append to an ASCII list, or trim it by copy and rename
//   listblocks=FILE:MAX      as list=, the copy written in blocks of whole lines of
//                            at most 32,000 bytes, each write one the list's status
//                            lines must show before the next block is made
//   newlist=FILE             a new ASCII list, as new=

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLastcallRecord = 140;
constexpr std::size_t kUserRecord = 400;
constexpr std::size_t kLookBack = 65;
constexpr std::size_t kLineBytes = 81;

[[noreturn]] void fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

int openOrFail(const std::string& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) fail(path);
    return fd;
}

std::string readWhole(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("fstat");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) fail("read");
        at += static_cast<std::size_t>(n);
    }
    return bytes;
}

void writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0) fail("write");
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void syncOrFail(int fd) {
    if (::fsync(fd) != 0) fail("fsync");
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void syncDirectory(const std::string& directory) {
    const int fd = openOrFail(directory, O_RDONLY | O_DIRECTORY);
    syncOrFail(fd);
    ::close(fd);
}

// A position in the user base: the index is read in large pieces and
// searched for the key.
std::uint32_t findUser(const std::string& concord, std::uint32_t key) {
    const int fd = openOrFail(concord + "/USERINFO.IDX", O_RDONLY);
    std::vector<unsigned char> piece(64 * 1024);
    std::uint32_t entry = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at + 8 <= n; at += 8, ++entry) {
            std::uint32_t stored = 0;
            std::memcpy(&stored, piece.data() + at, 4);
            if (stored == key) {
                ::close(fd);
                return entry;
            }
        }
    }
    ::close(fd);
    return 0;
}

void append(const std::string& file, std::size_t size) {
    const int fd = openOrFail(file, O_RDWR | O_APPEND);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("fstat");
    const off_t want = static_cast<off_t>(kLookBack * size);
    const off_t start = st.st_size > want ? st.st_size - want : 0;
    std::string tail(static_cast<std::size_t>(st.st_size - start), '\0');
    if (::pread(fd, tail.data(), tail.size(), start) < 0) fail("pread");
    const std::string entry(size, 'e');
    writeAll(fd, entry.data(), entry.size());
    syncOrFail(fd);
    ::close(fd);
}

void publishNew(const std::string& file, const std::string& bytes) {
    const std::string temp = directoryOf(file) + "/FLOOR.TMP";
    const int fd = openOrFail(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    writeAll(fd, bytes.data(), bytes.size());
    syncOrFail(fd);
    if (::link(temp.c_str(), file.c_str()) != 0) fail("link");
    syncDirectory(directoryOf(file));
    ::unlink(temp.c_str());
    ::close(fd);
}

// The list is read in large pieces: once to count its lines, once to copy
// what is kept.
constexpr std::size_t kPiece = 64 * 1024;

constexpr std::size_t kListBlock = 32000;

void list(const std::string& file, std::size_t maxEntries, bool lineBlocks) {
    const int fd = openOrFail(file, O_RDWR | O_APPEND);
    if (::flock(fd, LOCK_EX) != 0) fail("flock");
    std::vector<char> piece(kPiece);
    std::size_t lines = 0;
    for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) {
        for (const char* at = piece.data();
             (at = static_cast<const char*>(std::memchr(at, '\n', piece.data() + n - at))); ++at) {
            ++lines;
        }
    }
    const std::string entry = std::string(kLineBytes - 2, 'e') + "\r\n";
    const std::size_t entries = lines > 2 ? lines - 2 : 0;
    if (entries + 1 <= maxEntries) {
        writeAll(fd, entry.data(), entry.size());
        syncOrFail(fd);
        ::close(fd);
        return;
    }
    const std::string temp = directoryOf(file) + "/RELAYDEX.$$$";
    const int copy = openOrFail(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    ::flock(copy, LOCK_EX);
    // The two header lines, all but the oldest entries, then the new one.
    const std::size_t skip = entries + 1 - maxEntries;
    off_t headerEnd = 0;
    off_t keptFrom = 0;
    std::size_t line = 0;
    for (off_t at = 0; line < 2 + skip;) {
        const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
        if (n <= 0) fail("pread");
        for (const char* lf = piece.data();
             line < 2 + skip &&
             (lf = static_cast<const char*>(std::memchr(lf, '\n', piece.data() + n - lf)));
             ++lf) {
            if (++line == 2) headerEnd = at + (lf - piece.data()) + 1;
            keptFrom = at + (lf - piece.data()) + 1;
        }
        at += n;
    }
    std::string block;
    const auto copyRange = [&](off_t from, off_t to) {
        while (from < to) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(to - from, kPiece));
            const ssize_t n = ::pread(fd, piece.data(), want, from);
            if (n <= 0) fail("pread");
            from += n;
            if (!lineBlocks) {
                writeAll(copy, piece.data(), static_cast<std::size_t>(n));
                continue;
            }
            block.append(piece.data(), static_cast<std::size_t>(n));
            while (block.size() > kListBlock) {
                const std::size_t cut = block.rfind('\n', kListBlock - 1) + 1;
                writeAll(copy, block.data(), cut);
                block.erase(0, cut);
            }
        }
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("fstat");
    copyRange(0, headerEnd);
    copyRange(keptFrom, st.st_size);
    writeAll(copy, block.data(), block.size());
    writeAll(copy, entry.data(), entry.size());
    syncOrFail(copy);
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("rename");
    syncDirectory(directoryOf(file));
    ::close(copy);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: relaydex-floor CONCORD-DIR KEY-HEX STEP...\n");
        return 2;
    }
    const std::string concord = argv[1];
    const auto key = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16));

    int fd = openOrFail(concord + "/LASTCALL.DAT", O_RDONLY);
    const std::string calls = readWhole(fd);
    ::close(fd);
    std::string record;
    for (std::size_t at = 0; at + kLastcallRecord <= calls.size(); at += kLastcallRecord) {
        if (static_cast<unsigned char>(calls[at + 105]) == 1)
            record = calls.substr(at, kLastcallRecord);
    }

    const int turn = openOrFail(concord, O_RDONLY | O_DIRECTORY);
    if (::flock(turn, LOCK_EX) != 0) fail("flock");
    const std::string info = concord + "/RELAYDEX.001";
    struct stat st {};
    if (::lstat(info.c_str(), &st) == 0) {
        fd = openOrFail(info, O_RDONLY);
        readWhole(fd);
        ::close(fd);
    }

    const std::uint32_t user = findUser(concord, key);
    fd = openOrFail(concord + "/USERINFO.DAT", O_RDONLY);
    char userRecord[kUserRecord];
    if (::pread(fd, userRecord, sizeof userRecord, 10 + off_t{user} * kUserRecord) < 0)
        fail("pread");
    ::close(fd);

    const std::string pending = concord + "/FLOORINF.TMP";
    const int infoFd = openOrFail(pending, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    writeAll(infoFd, record.data(), record.size());
    syncOrFail(infoFd);

    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t equals = step.find('=');
        const std::string what = step.substr(0, equals);
        std::string file = step.substr(equals + 1);
        std::size_t number = 0;
        if (const std::size_t colon = file.rfind(':'); colon != std::string::npos) {
            number = std::strtoul(file.c_str() + colon + 1, nullptr, 10);
            file.resize(colon);
        }
        if (what == "config") {
            fd = openOrFail(file, O_RDONLY);
            readWhole(fd);
            ::close(fd);
        } else if (what == "lastcaller") {
            fd = openOrFail(file, O_RDWR);
            const std::string bytes(84, 'l');
            writeAll(fd, bytes.data(), bytes.size());
            syncOrFail(fd);
            ::close(fd);
        } else if (what == "append") {
            append(file, number);
        } else if (what == "new") {
            publishNew(file, std::string(number, 'n'));
        } else if (what == "list" || what == "listblocks") {
            list(file, number, what == "listblocks");
        } else if (what == "newlist") {
            if (::lstat(file.c_str(), &st) == 0) fail(file + " exists");
            publishNew(file, std::string(3 * kLineBytes, 'n'));
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
    }

    if (::rename(pending.c_str(), info.c_str()) != 0) fail("rename");
    syncOrFail(turn);
    ::close(infoFd);
    ::close(turn);
    return 0;
}
