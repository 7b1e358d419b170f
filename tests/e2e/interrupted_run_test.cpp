// The built program killed (SIGKILL) right after each of its status lines:
// every file it writes is as it was before the run or as a whole run leaves it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/ascii_list.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

using e2erun::Env;
using e2erun::Outcome;
using e2erun::Snapshot;

struct Setup {
    Env env;
    std::vector<std::string> args;
};

struct Scenario {
    const char* name;
    std::function<Setup(const demo::Node&)> prepare;
};

const Scenario kScenarios[] = {
    {"ASCII list trimmed",
     [](const demo::Node& node) {
         writeBytes(node.root + "/LIST.ASC", asciiList(4));
         return Setup{{}, {"/TYPE:ASC:3", "/M" + node.root + "/LIST.ASC"}};
     }},
    {"new InterMail history",
     [](const demo::Node& node) {
         return Setup{{{"IM", node.intermailDir}}, {}};
     }},
    {"FrontDoor entry added",
     [](const demo::Node& node) {
         writeBytes(node.frontdoorSystemDir + "/INB1.HIS", std::string(102, '\x07'));
         return Setup{{{"FD", node.frontdoorDir}}, {}};
     }},
    {"McMail entry added",
     [](const demo::Node& node) {
         return Setup{{{"MCM", node.mcmailDir}}, {}};
     }},
};

struct Result {
    Outcome outcome;
    Snapshot before;
    Snapshot after;
};

Result runOnFreshNode(const Scenario& scenario, std::optional<std::size_t> killAt) {
    TempDir dir;
    const demo::Node node = demo::writeDemoNode(dir.file("node"));
    Setup setup = scenario.prepare(node);
    setup.env["CONCORD"] = node.concordDir;
    setup.env["TASK"] = "1";
    if (killAt) setup.env["RELAYDEX_TEST_KILL_AT"] = std::to_string(*killAt);
    setup.args.push_back("/D0");
    setup.args.push_back("/NOWAIT");
    Result result;
    result.before = e2erun::snapshotOf(node.root);
    result.outcome =
        e2erun::runProgram({RELAYDEX_FAULT_PROBE_BINARY, setup.args, setup.env, node.root});
    result.after = e2erun::snapshotOf(node.root);
    return result;
}

// A killed run may leave a temporary file of its own, never anything else.
bool temporaryOfTheRun(const std::string& name) {
    return name.find("RDX") != std::string::npos || name.find("RELAYDEX.$$$") != std::string::npos;
}

// A new history's header holds the moment it was made: that is not compared.
std::string withoutCreationTime(const std::string& name, std::string bytes) {
    if (name.ends_with(".HIS") && bytes.size() >= 12 && bytes.substr(12, 2) == "IM") {
        bytes.replace(0, 12, 12, '\0');
    }
    return bytes;
}

TEST(InterruptedRunE2E, KilledAfterAnyStatusLineEveryFileIsAsBeforeOrAsAfter) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const Result whole = runOnFreshNode(scenario, std::nullopt);
        ASSERT_EQ(whole.outcome.exitCode, 0) << e2erun::shown(whole.outcome);
        ASSERT_NE(whole.after, whole.before);
        for (std::size_t k = 1; k <= whole.outcome.lines.size(); ++k) {
            SCOPED_TRACE("killed after status line " + std::to_string(k));
            const Result cut = runOnFreshNode(scenario, k);
            EXPECT_EQ(cut.outcome.lines.size(), k) << e2erun::shown(cut.outcome);
            const CutRunDamage damage =
                damageOfCutRun(whole.before, whole.after, cut.before, cut.after, temporaryOfTheRun,
                               withoutCreationTime);
            EXPECT_EQ(damage.leftBehind, std::vector<std::string>{}) << "left behind";
            EXPECT_EQ(damage.neitherBeforeNorAfter, std::vector<std::string>{})
                << "neither as before nor as after";
        }
    }
}

}  // namespace
