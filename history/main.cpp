/*
 * Hands the arguments and a sink on standard output to runHistory, whose result becomes the exit
 * code of the process.
 */
#include <iostream>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/host_files.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    history::OutputSink out(platform::standardOutputHandle());
    return history::runHistory(args, out, std::cerr);
}
