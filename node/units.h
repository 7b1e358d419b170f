#pragma once
// relaydex-node --install-units: the systemd units that run it after every
// call of a node.

#include <string>
#include <vector>

namespace node {

// `args` follow --install-units: [--user] NODE.
int installUnits(const std::vector<std::string>& args);

}  // namespace node
