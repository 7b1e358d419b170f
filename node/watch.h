#pragma once
// relaydex-node --watch: the passes after every change of the lastcall file,
// in the foreground, for hosts without systemd.

#include <string>

namespace node {

// How long the watch waits for a change before it makes its passes anyway,
// as the systemd timer does.
inline constexpr double kWatchRepeatSeconds = 300;

int watchNode(const std::string& fileName);

}  // namespace node
