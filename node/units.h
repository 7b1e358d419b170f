#pragma once
// relaydex-node --install-units: the systemd units that run it after every
// call of a node.

#include <string>
#include <string_view>
#include <vector>

namespace node {

// `args` follow --install-units: [--user] NODE. The usage or a complaint
// and 5 for arguments of another form or a name that is no node's.
int installUnitsCommand(const std::vector<std::string>& args);
// For the node `name` (letters, digits, _ . and -); `user`: the user's own units.
int installUnits(const std::string& name, bool user);

// Its lines in --help.
extern const std::string_view kInstallUnitsHelp;

}  // namespace node
