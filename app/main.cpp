/*
 * Hands the command line, as strings, to runProgramAndEnd and returns its result.
 */
#include <string>
#include <vector>

#include "platform/process.h"
#include "run/entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    return runProgramAndEnd(args);
}
