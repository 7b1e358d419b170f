/*
 * Polls a descriptor before reading it, so that collecting keys does not block, and offers a
 * separate, bounded wait.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/key_input.h"

namespace platform {

KeyInputRead readWaitingInput(int fd, unsigned char* bytes, std::size_t room) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {0, true};
        }
        if (ready == 0) return {};
        if ((p.revents & POLLNVAL) != 0) return {0, true};
        const ssize_t count = ::read(fd, bytes, room);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
            return {0, true};
        }
        // Zero bytes mean end of input, so `room` must be above 0: an empty request would look the
        // same.
        if (count == 0) return {0, true};
        return {static_cast<std::size_t>(count), false};
    }
}

// The extra millisecond keeps short waits from becoming none: 0.0004 s gives 0 + 1 = 1 ms.
void waitForInput(int fd, double seconds) {
    pollfd p{fd, POLLIN, 0};
    // EINTR needs no handling: the caller's next round takes the signal's key.
    ::poll(&p, 1, static_cast<int>(seconds * 1000) + 1);
}

}  // namespace platform
