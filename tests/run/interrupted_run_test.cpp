// A run ended at any of its status lines leaves every file it writes either
// as it was or as a whole run leaves it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "run/run_sequence.h"
#include "run/run_settings.h"
#include "support/ascii_list.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "tools/demo_node.h"

namespace {

// `prepare` is called after the demo node and the common environment are in place and before the
// first snapshot, so the files it writes count as the state before the run.
struct Scenario {
    const char* name;
    std::function<void(const demo::Node&, TestRun&)> prepare;
};

const Scenario kScenarios[] = {
    {"ASCII list trimmed",
     [](const demo::Node& node, TestRun& t) {
         // The list starts with more entries than the maximum of 3 set below, so the run has to
         // rewrite it shorter and not just append to it.
         writeBytes(node.root + "/LIST.ASC", asciiList(4));
         t.run.settings.mailerType = MailerType::Ascii;
         t.run.settings.asciiMaxEntries = 3;
         t.run.settings.mailerPath = node.root + "/LIST.ASC";
     }},
    {"new InterMail history",
     [](const demo::Node& node, TestRun& t) { t.env["IM"] = node.intermailDir; }},
    {"FrontDoor entry added",
     [](const demo::Node& node, TestRun& t) {
         // TASK=1 is set explicitly for every scenario, and FrontDoor then uses the numbered name
         // INB1.HIS. The history has to exist already for this scenario to cover adding to a file.
         writeBytes(node.frontdoorSystemDir + "/INB1.HIS", std::string(102, '\x07'));
         t.env["FD"] = node.frontdoorDir;
     }},
    {"McMail entry added",
     [](const demo::Node& node, TestRun& t) { t.env["MCM"] = node.mcmailDir; }},
};

// The code stays -1 until the run has ended. Both snapshots are of the node directory only.
struct Outcome {
    int code = -1;
    std::size_t lines = 0;
    Snapshot before;
    Snapshot after;
};

// One run on a fresh node; with `stopAfter` the abort key is pressed once
// that many status lines have been shown.
Outcome runOnFreshNode(const Scenario& scenario, std::optional<std::size_t> stopAfter) {
    // Each run gets a directory of its own, so nothing a cut run leaves can reach the next one.
    TempDir dir;
    const demo::Node node = demo::writeDemoNode(dir.file("node"));
    auto t = makeTestRun();
    t->env["CONCORD"] = node.concordDir;
    t->env["TASK"] = "1";
    scenario.prepare(node, *t);
    // The callback is stored inside the run it refers to, so it takes a plain pointer, which is
    // valid as long as `t` lives.
    TestRun* self = t.get();
    t->run.console.plainLine = [self, stopAfter](std::string_view line) {
        self->shown.emplace_back(line);
        // The line is counted before the comparison, so with `stopAfter` 1 the key is pressed
        // while the first line is being shown. Equality makes it a single key press, however many
        // lines follow.
        if (stopAfter && self->shown.size() == *stopAfter) {
            platform::pushKey(self->run.keys, platform::kKeyCtrlC);
        }
    };
    Outcome outcome;
    outcome.before = snapshotOf(node.root);
    outcome.code = exitCodeOf(t->run, [&] { return continueMain(t->run); });
    outcome.lines = t->shown.size();
    outcome.after = snapshotOf(node.root);
    return outcome;
}

TEST(InterruptedRun, EveryFileIsAsBeforeOrAsAfterAWholeRunAtEveryStatusLine) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const Outcome whole = runOnFreshNode(scenario, std::nullopt);
        ASSERT_EQ(whole.code, 0);
        // If a whole run changed nothing, every comparison in the loop would pass without proving
        // anything.
        ASSERT_NE(whole.after, whole.before);
        for (std::size_t k = 1; k < whole.lines; ++k) {
            SCOPED_TRACE("abort key after status line " + std::to_string(k));
            const Outcome cut = runOnFreshNode(scenario, k);
            EXPECT_EQ(cut.code, 5);
            // The cut run has its own `before`, as it worked on another fresh node. The two
            // callbacks make no exceptions: one answers false for every path, the other hands the
            // bytes back unchanged.
            const CutRunDamage damage = damageOfCutRun(
                whole.before, whole.after, cut.before, cut.after,
                [](const std::string&) { return false; },
                [](const std::string&, std::string bytes) { return bytes; });
            EXPECT_EQ(damage.leftBehind, std::vector<std::string>{}) << "left behind";
            EXPECT_EQ(damage.neitherBeforeNorAfter, std::vector<std::string>{})
                << "neither as before nor as after";
        }
    }
}

}  // namespace
