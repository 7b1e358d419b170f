/*
 * Uses the running program's own file as the log to reach the case of an existing log that cannot
 * be opened: the line is shown, the error follows, and the run ends with code 5.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "status/status_line.h"
#include "support/test_run.h"

namespace {

TEST(StatusLinePosix, LogAtTheRunningProgramFileEndsTheRun) {
    // A running program file exists but cannot be opened for writing.
    auto t = makeTestRun();
    t->run.log.fileName = platform::programFilePath();
    const int code = exitCodeOf(t->run, [&] { STDOUT(t->run, "+ First line"); });
    EXPECT_EQ(code, 5);
    ASSERT_GE(t->shown.size(), 2u);
    EXPECT_EQ(t->shown[1], "! Unable to open Relaydex's log file, exiting...");
    EXPECT_FALSE(platform::isValid(t->run.log.logHandle));
}

}  // namespace
