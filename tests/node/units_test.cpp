#include "node/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Arguments that name no node are turned away before anything is looked at:
// the usage for a wrong count, a complaint for a name that is no node's.
TEST(InstallUnitsCommand, ArgumentsThatNameNoNodeAreRefusedWithCodeFive) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const std::string usage = "Usage: relaydex-node";
    const std::string badName = "relaydex-node: a node name is letters, digits, _ . and -: ";
    const Case cases[] = {
        {{}, usage},
        {{"--user"}, usage},
        {{"one", "two"}, usage},
        {{"--user", "one", "two"}, usage},
        {{"bad/name"}, badName + "bad/name"},
        {{"--user", "with blank"}, badName + "with blank"},
        {{""}, badName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ::testing::internal::CaptureStderr();
        const int code = node::installUnitsCommand(c.args);
        const std::string shown = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 5);
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
    }
}

}  // namespace
