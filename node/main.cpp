#include <string>
#include <vector>

#include "node/commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return node::runNodeCommand(args);
}
