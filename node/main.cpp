/*
 * Hands the command line to runNodeCommand, whose result becomes the exit status.
 */
#include <string>
#include <vector>

#include "node/commands.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    return node::runNodeCommand(args);
}
