#include "node/watch.h"

#include "node/child_run.h"
#include "node/host.h"
#include "node/passes.h"

namespace node {
namespace {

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

std::optional<Node> nodeToWatch(const std::string& fileName) {
    std::optional<Node> node = loadNode(fileName);
    if (!node || !enterNode(*node)) return std::nullopt;
    if (!node->lastcall) {
        complain("--watch needs the lastcall file: the node file " + fileName +
                 " sets no CONCORD, or its drive is not mapped");
        return std::nullopt;
    }
    return node;
}

int watchPasses(Node& node, const std::string& directory, const WatchSteps& steps) {
    const std::string& lastcall = *node.lastcall;
    int code = 0;
    bool announced = false;
    PassesEnd end;
    for (;;) {
        if (!passesOnce(node, end)) {
            code = 5;
            break;
        }
        if (stopRequested()) break;
        if (!announced) {
            say("watching " + lastcall + " (" + std::string(steps.endedBy) + " ends the watch)");
            announced = true;
        }
        // The changes the passes saw are not news; a change since is.
        Seen seen = steps.takeChanges();
        if (seen == Seen::Change) {
            if (!sameStamp(stampOf(lastcall), end.lastSeen)) continue;
            seen = Seen::Nothing;
        }
        // After the repeat time the passes come round anyway.
        if (seen == Seen::Nothing && !stopRequested())
            seen = steps.waitForChange(kWatchRepeatSeconds);
        if (stopRequested()) break;
        if (seen == Seen::DirectoryGone) {
            complain("the directory " + directory + " of the lastcall file is gone");
            code = 5;
            break;
        }
    }
    closeNodeFile(node.file.fd);
    say("the watch of " + lastcall + " ends");
    return code;
}

}  // namespace node
