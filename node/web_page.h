#pragma once
// The node's page of its last callers, made by relaydex-history from the
// histories and put in place in one step: a web server serves the old page or
// the new one, never half of one.

#include <string>
#include <vector>

#include "node/node.h"

namespace node {

// The arguments of relaydex-history for the page.
std::vector<std::string> pageArguments(const WebPage& web, const std::vector<std::string>& files);

// False after a message when the page could not be rewritten; the old one
// then stays.
bool rewritePage(const Node& node);

}  // namespace node
