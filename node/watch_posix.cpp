#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "node/child_run.h"
#include "node/host.h"
#include "node/passes.h"
#include "node/watch.h"
#include "platform/files.h"
#include "platform/files_posix_shared.h"

namespace node {
namespace {

constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

enum class Seen { Nothing, Change, DirectoryGone };

// Reads the events there are; whether one was about `name` or its directory.
Seen readEvents(int fd, const std::string& name) {
    Seen seen = Seen::Nothing;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return seen;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                return Seen::DirectoryGone;
            }
            if (event->len > 0 && name == event->name) seen = Seen::Change;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// One round: the passes under the node file's lock. False when a stop cut a
// run short.
bool passesOnce(const Node& node, PassesEnd& end) {
    if (!lockNodeFile(node.file.fd)) {
        if (stopRequested()) return true;
        complain("cannot lock the node file " + node.fileName);
        return false;
    }
    end = runPasses(node);
    unlockNodeFile(node.file.fd);
    return !end.cut;
}

}  // namespace

int watchNode(const std::string& fileName) {
    std::optional<Node> node = loadNode(fileName);
    if (!node) return 5;
    if (!enterNode(*node)) return 5;
    if (!node->lastcall) {
        complain("--watch needs the lastcall file: the node file " + fileName +
                 " sets no CONCORD, or its drive is not mapped");
        return 5;
    }
    const std::string& lastcall = *node->lastcall;
    const std::string dir = platform::nativeDirectory(lastcall);
    const std::string name = lastcall.substr(lastcall.rfind('/') + 1);
    // Watched before the first passes, so that no call is missed between them.
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0 || ::inotify_add_watch(inotify, dir.c_str(), kChanges) < 0) {
        complain("cannot watch " + dir + ": " + std::strerror(errno));
        return 5;
    }
    int code = 0;
    bool announced = false;
    PassesEnd end;
    for (;;) {
        if (!passesOnce(*node, end)) {
            code = 5;
            break;
        }
        if (stopRequested()) break;
        if (!announced) {
            say("watching " + lastcall + " (a signal or Ctrl+C ends the watch)");
            announced = true;
        }
        // The events of what the passes saw are not news; a change since is.
        Seen seen = readEvents(inotify, name);
        if (seen == Seen::Change) {
            if (!sameStamp(stampOf(lastcall), end.lastSeen)) continue;
            seen = Seen::Nothing;
        }
        while (seen == Seen::Nothing && !stopRequested()) {
            pollfd fds[2] = {{inotify, POLLIN, 0},
                             {platform::posix::descriptor(stopHandle()), POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(kWatchRepeatSeconds * 1000));
            if (ready == 0) break;  // the passes come round anyway
            if (ready > 0 && fds[0].revents != 0) seen = readEvents(inotify, name);
        }
        if (stopRequested()) break;
        if (seen == Seen::DirectoryGone) {
            complain("the directory " + dir + " of the lastcall file is gone");
            code = 5;
            break;
        }
    }
    ::close(inotify);
    closeNodeFile(node->file.fd);
    say("the watch of " + lastcall + " ends");
    return code;
}

}  // namespace node
