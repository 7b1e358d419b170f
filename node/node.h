#pragma once
// One BBS node as relaydex-node works on it: its node file, read and checked,
// and what was found through it.

#include <optional>
#include <string>

#include "node/host.h"
#include "node/node_settings.h"

namespace node {

struct Node {
    std::string fileName;
    NodeFile file;
    NodeSettings settings;
    std::string program;  // the converter
    std::optional<std::string> historyProgram;
    // The host path of the lastcall file; absent when the node file does not
    // say where it is.
    std::optional<std::string> lastcall;
};

// The node file read and checked, with `findPrograms` its programs found;
// absent after a message.
std::optional<Node> loadNode(const std::string& fileName, bool findPrograms = true);
// Enters the work directory and finds the lastcall file as the converter
// would; false after a message.
bool enterNode(Node& node);
// Finds the lastcall file as the converter would; absent when it cannot.
std::optional<std::string> findLastcall(const NodeSettings& settings);

}  // namespace node
