#pragma once
// The command line of relaydex-node.

#include <string>
#include <vector>

namespace node {

// The usage lines, on descriptor `fd`.
void printUsage(int fd);

// The whole run for the arguments after the program's name; the exit code.
int runNodeCommand(const std::vector<std::string>& args);

}  // namespace node
