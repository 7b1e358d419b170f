/*
 * Watches the directory of the lastcall file through inotify and gives the loop in watchPasses its
 * two steps. The first drains the queued events at once; the second polls until an event or a stop
 * comes, then drains in the same way. Both read one descriptor, so an event taken by one step is
 * gone for the other.
 */
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "node/child_run.h"
#include "node/host.h"
#include "node/watch.h"
#include "platform/files.h"
#include "platform/files_posix_shared.h"

namespace node {
namespace {

// The watch is on the directory, so a file created or moved into place under the name (IN_CREATE,
// IN_MOVED_TO) is noticed as well.
constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Reads the events there are; whether one was about `name` or its directory.
Seen readEvents(int fd, const std::string& name) {
    Seen seen = Seen::Nothing;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        // The descriptor does not block: with the queue empty, read fails and the loop ends with
        // what was found so far.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return seen;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                return Seen::DirectoryGone;
            }
            // The name is padded with zero bytes that len counts: the comparison stops at the
            // first zero, the step to the next record takes all of len.
            if (event->len > 0 && name == event->name) seen = Seen::Change;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

int watchNode(const std::string& fileName) {
    std::optional<Node> node = nodeToWatch(fileName);
    if (!node) return 5;
    const std::string& lastcall = *node->lastcall;
    const std::string dir = platform::nativeDirectory(lastcall);
    const std::string name = lastcall.substr(lastcall.rfind('/') + 1);
    // Watched before the first passes, so that no call is missed between them.
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0 || ::inotify_add_watch(inotify, dir.c_str(), kChanges) < 0) {
        complain("cannot watch " + dir + ": " + std::strerror(errno));
        return 5;
    }
    WatchSteps steps;
    steps.takeChanges = [&] { return readEvents(inotify, name); };
    steps.waitForChange = [&](double seconds) {
        // An event about another file waits the whole time again.
        Seen seen = Seen::Nothing;
        while (seen == Seen::Nothing && !stopRequested()) {
            pollfd fds[2] = {{inotify, POLLIN, 0},
                             {platform::posix::descriptor(stopHandle()), POLLIN, 0}};
            // A stop wakes the poll through the second descriptor, and the loop condition then
            // ends the wait.
            const int ready = ::poll(fds, 2, static_cast<int>(seconds * 1000));
            if (ready == 0) break;
            if (ready > 0 && fds[0].revents != 0) seen = readEvents(inotify, name);
        }
        return seen;
    };
    steps.endedBy = "a signal or Ctrl+C";
    const int code = watchPasses(*node, dir, steps);
    ::close(inotify);
    return code;
}

}  // namespace node
