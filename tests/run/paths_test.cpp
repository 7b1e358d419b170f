/*
 * Checks that CMDPATH gives the program's directory without a trailing slash, so that only the
 * file name follows it.
 */
#include "run/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

TEST(Paths, CmdpathIsTheDirectoryOfThisProgram) {
    const std::string program = platform::programFilePath();
    const std::string dir = CMDPATH();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(program.rfind(dir + "/", 0), 0u);
    EXPECT_EQ(program.find('/', dir.size() + 1), std::string::npos);
}

}  // namespace
