#pragma once
// The programs relaydex-node starts, each in a process group of its own so
// that a run cut short takes whatever it started with it, and the requests to
// stop (a signal) that end the waits in between.

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace node {

// SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the
// console's closing) ask the program to stop: the current run is
// ended, no new one starts.
void installStopSignals();
bool stopRequested();
// Waits `seconds`, less when a stop is asked for; false then.
bool pauseSeconds(double seconds);
// Readable (POSIX) or set (Windows) from the moment a stop is asked for, to
// wait on beside other files.
platform::NativeHandle stopHandle();

struct ChildRun {
    std::string program;
    std::vector<std::string> args;  // after the program's name
    // The whole environment of the run.
    std::vector<std::string> environment;
    double timeoutSeconds = 60;
    // The run's standard output; none: captured into ChildEnd::output.
    platform::NativeHandle outputFd;
};

struct ChildEnd {
    // The exit code; 5 for a run ended by a signal or never started.
    int exitCode = 0;
    std::optional<int> signal;
    bool timedOut = false;
    bool stopped = false;  // ended by a stop request
    std::string startError;
    std::string output;
};

// How long a run asked to end (SIGTERM) has before it is killed.
inline constexpr double kEndGraceSeconds = 5;

ChildEnd runChild(const ChildRun& run);

}  // namespace node
