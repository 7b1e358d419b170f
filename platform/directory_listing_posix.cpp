/*
 * Reads a directory's names together with its identity and modification time, and later tells by a
 * single stat whether that listing still holds. readListing notes the clock, then the directory's
 * state, and only then the names, so a change made during the reading shows up as a newer time in
 * stillCurrent. pickFolded searches names already read and never touches the disk.
 */
#include "platform/directory_listing_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

// Reads the names through `fd` and closes it.
void readNamesAndClose(int fd, std::vector<std::string>& names) {
#ifdef __linux__
    // Straight from the descriptor: fdopendir would look at it twice more.
    alignas(8) char buffer[32768];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
    ::close(fd);
#else
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns `fd` and closedir closes it; on failure it is still ours to
    // close.
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
#endif
}

}  // namespace

std::optional<Listing> readListing(const std::string& directory, bool& unreadable) {
    timespec now{};
    const bool dated = ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
    const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // `unreadable` is written only when the open fails; otherwise it keeps the caller's value.
        unreadable = errno == EMFILE || errno == ENFILE;
        return std::nullopt;
    }
    struct stat state {};
    if (::fstat(fd, &state) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    Listing listing;
    listing.device = state.st_dev;
    listing.inode = state.st_ino;
    listing.modified = state.st_mtim;
    // Strictly earlier: a directory stamped 10.004 and read at 10.004 is not keepable, one stamped
    // 10.000 is. Without a clock reading nothing is.
    listing.keepable = dated && earlier(state.st_mtim, now);
    readNamesAndClose(fd, listing.names);
    return listing;
}

// Device and inode catch another directory put under the same path; a failing stat counts as
// changed.
bool stillCurrent(const std::string& directory, const Listing& listing) {
    struct stat st {};
    return ::stat(directory.empty() ? "." : directory.c_str(), &st) == 0 &&
           st.st_dev == listing.device && st.st_ino == listing.inode &&
           sameTime(st.st_mtim, listing.modified);
}

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<std::string> pickFolded(const std::vector<std::string>& names,
                                      std::string_view component) {
    const std::string* best = nullptr;
    for (const std::string& name : names) {
        // Byte order decides, so "README" wins over "readme".
        if (equalsFolded(name, component) && (best == nullptr || name < *best)) best = &name;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace platform
