#include <string>
#include <vector>

#include "run/entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return runProgramAndEnd(args);
}
