#pragma once
// A Run for unit tests: plain mode with every shown status line captured,
// display level 0 (everything shown), a settable fixed clock, a fixed
// environment, and an empty key buffer. EXIT ends with ProgramExit.

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "run/run.h"
#include "run/termination.h"

struct TestRun {
    Run run;
    std::vector<std::string> shown;  // lines as they reached the plain output (CP437)
    std::map<std::string, std::string> env;
    platform::LocalTime now{1996, 3, 5, 14 * 3600 + 7 * 60 + 9};
    double monotonic = 1000;
};

std::unique_ptr<TestRun> makeTestRun();

// Runs `body`, which must end the run; gives the exit code (-1 if it returned).
// The run's closing steps are not done.
template <typename Body>
int exitCodeOf(Body&& body) {
    try {
        body();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// The same, with the closing steps of `run` done as where the program starts it.
// A body that gives back the run's exit (MAIN), or the code of a run that
// went through its last step (continueMain), ends it too.
template <typename Body>
int exitCodeOf(Run& run, Body&& body) {
    try {
        using Result = std::invoke_result_t<Body>;
        if constexpr (std::is_same_v<Result, ProgramExit>) {
            return closeRun(run, body());
        } else if constexpr (std::is_same_v<Result, int>) {
            return closeRun(run, ProgramExit{body(), true});
        } else {
            body();
        }
    } catch (const ProgramExit& e) {
        return closeRun(run, e);
    }
    return -1;
}
