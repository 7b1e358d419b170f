#pragma once
// The passes over a node's lines: each line's last call converted once per
// pass, passes repeated until the lastcall file stayed unchanged through one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/host.h"
#include "node/node.h"
#include "status/status_level.h"

namespace node {

// What one run of the converter for a line came to, read from its exit code
// and status lines.
enum class RunOutcome { Converted, AlreadyInHistory, NoCallYet, Locked, Failed };
RunOutcome outcomeOf(int exitCode, std::string_view output);

// The display level the node's switches ask of the converter: the last /D
// switch, as the converter reads it; absent for none or an invalid one.
std::optional<StatusLevel> askedDisplayLevel(const std::vector<std::string>& switches);
// The lines of a run's output that a display level lets through; lines
// without a level prefix always.
std::string linesShownAt(std::string_view output, StatusLevel level);

struct PassesEnd {
    int worst = 0;     // the highest exit code of a line
    bool cut = false;  // a stop request ended a run
    // The lastcall file as the last pass left it.
    std::optional<FileStamp> lastSeen;
};
PassesEnd runPasses(const Node& node);

// relaydex-node NODEFILE.
int convertNode(const std::string& fileName);

}  // namespace node
