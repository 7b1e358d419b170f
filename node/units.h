#pragma once
// relaydex-node --install-units: the systemd units that run it after every
// call of a node.

#include <string>
#include <string_view>
#include <vector>

namespace node {

// `args` follow --install-units: [--user] NODE.
int installUnits(const std::vector<std::string>& args);

// Its lines in --help.
extern const std::string_view kInstallUnitsHelp;

}  // namespace node
