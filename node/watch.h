#pragma once
// relaydex-node --watch: the passes after every change of the lastcall file,
// in the foreground, for hosts without systemd.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "node/node.h"

namespace node {

// How long the watch waits for a change before it makes its passes anyway,
// as the systemd timer does.
inline constexpr double kWatchRepeatSeconds = 300;

int watchNode(const std::string& fileName);

// What a system's watch of the lastcall file's directory tells.
enum class Seen { Nothing, Change, DirectoryGone };

// The steps a system's watch gives the loop of passes.
struct WatchSteps {
    std::function<Seen()> takeChanges;  // what came since the last look, at once
    // What comes within `seconds`; Nothing also when a stop ends the wait.
    std::function<Seen(double seconds)> waitForChange;
    std::string_view endedBy;  // what ends the watch, for the line that starts it
};

// The node of a watch, loaded and entered, with its lastcall file; absent
// after the complaint.
std::optional<Node> nodeToWatch(const std::string& fileName);

// Passes at the start and after every change until a stop, the directory
// gone or a failed pass; closes the node file. The exit code.
int watchPasses(Node& node, const std::string& directory, const WatchSteps& steps);

}  // namespace node
