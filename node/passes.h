#pragma once
// The passes over a node's lines: each line's last call converted once per
// pass, passes repeated until the lastcall file stayed unchanged through one.

#include <optional>
#include <string_view>

#include "node/host.h"
#include "node/node.h"

namespace node {

// What one run of the converter for a line came to, read from its exit code
// and status lines.
enum class RunOutcome { Converted, AlreadyInHistory, NoCallYet, Locked, Failed };
RunOutcome outcomeOf(int exitCode, std::string_view output);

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
