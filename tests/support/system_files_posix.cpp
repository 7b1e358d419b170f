/*
 * Serves the tests' system helpers by Linux means: /proc for counting descriptors, and a socket's
 * directory entry as the file that cannot be opened.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/system_files.h"

std::size_t openDescriptors() {
    std::size_t count = 0;
    // Walking this directory opens a descriptor that is counted too, so compare two counts rather
    // than reading one.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A bound socket: open() refuses it whoever asks.
void putUnopenable(const std::string& nativePath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, as the copy below includes the ending zero byte.
    if (nativePath.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + nativePath);
    }
    std::memcpy(address.sun_path, nativePath.c_str(), nativePath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // The name outlives the descriptor, so closing at once leaves the entry in place.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    if (bound != 0) throw std::runtime_error("cannot bind a socket at " + nativePath);
}

// A socket holds nothing open.
void releaseUnopenable(const std::string&) {}

bool appendsLandWholeBesideAnotherWriter() {
    return true;
}
