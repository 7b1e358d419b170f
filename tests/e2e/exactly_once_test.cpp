// Whatever ended an earlier run, the call is in the history exactly once:
// a run killed between its entry and the info file's new name, an entry a
// power cut kept only in part, a sync that failed.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "e2e/writer_scenarios.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2erun::Outcome;
using namespace writers;

TEST(ExactlyOnceE2E, ARunKilledAtTheInfoFilesRenameIsCompletedByTheNextWithoutASecondEntry) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    for (const Writer& writer : allWriters()) {
        SCOPED_TRACE(writer.name);
        const FreshNode whole(writer);
        const std::string trace = whole.dir.file("trace");
        const Outcome wholeRun =
            whole.runTraced({"-f", "-o", trace, "-e", "trace=rename,renameat,renameat2"});
        ASSERT_EQ(wholeRun.exitCode, 0) << e2erun::shown(wholeRun);
        // Which of the run's renames gives the info file its name.
        std::size_t infoRename = 0;
        for (const std::string& call : e2erun::linesOf(readBytesOf(trace))) {
            if (call.find("rename") == std::string::npos) continue;
            ++infoRename;
            if (call.find(whole.infoFile() + "\")") != std::string::npos) break;
        }

        const FreshNode cut(writer);
        const std::string before = comparable(cut.target());
        const Outcome killed = cut.runTraced(
            {"-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
             "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(infoRename)});
        ASSERT_NE(killed.exitCode, 0) << e2erun::shown(killed);
        ASSERT_FALSE(fs::exists(cut.infoFile()));
        ASSERT_NE(comparable(cut.target()), before) << "no entry before the kill";

        const Outcome next = cut.run();
        EXPECT_EQ(next.exitCode, 0) << e2erun::shown(next);
        EXPECT_TRUE(e2erun::hasLineStarting(next, "? Last call on line 1 found in "))
            << e2erun::shown(next);
        EXPECT_EQ(comparable(cut.target()), comparable(whole.target()));
        EXPECT_EQ(readBytesOf(cut.infoFile()), readBytesOf(whole.infoFile()));
    }
}

TEST(ExactlyOnceE2E, AnEntryCutShortAtTheEndIsCompletedNotAddedAgain) {
    for (const Writer& writer : allWriters()) {
        if (!writer.appends) continue;
        SCOPED_TRACE(writer.name);
        const FreshNode whole(writer);
        const std::string oldTarget = readBytesOf(whole.target());
        ASSERT_EQ(whole.run().exitCode, 0);
        const std::string newTarget = readBytesOf(whole.target());
        ASSERT_TRUE(newTarget.starts_with(oldTarget));
        const std::string entry = newTarget.substr(oldTarget.size());

        for (std::size_t kept : {std::size_t{16}, entry.size() / 2, entry.size() - 1}) {
            SCOPED_TRACE("kept " + std::to_string(kept) + " bytes");
            const FreshNode torn(writer);
            writeBytes(torn.target(), oldTarget + entry.substr(0, kept));
            const Outcome run = torn.run();
            EXPECT_EQ(run.exitCode, 0) << e2erun::shown(run);
            EXPECT_TRUE(e2erun::hasLineStarting(run, "? Last call on line 1 cut short at end of "))
                << e2erun::shown(run);
            EXPECT_TRUE(e2erun::hasLine(
                run, "- Writing " + std::to_string(entry.size() - kept) + " bytes to file"))
                << e2erun::shown(run);
            EXPECT_EQ(readBytesOf(torn.target()), newTarget);
            EXPECT_EQ(readBytesOf(torn.infoFile()), readBytesOf(whole.infoFile()));
        }
    }
}

// The entry's sync is the one after the pending info file's: the first two
// syncs of a run that appends.
TEST(ExactlyOnceE2E, AFailedSyncOfTheEntryIsAWriteErrorThatLeavesNothingBehind) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    for (const Writer& writer : allWriters()) {
        if (!writer.appends) continue;
        SCOPED_TRACE(writer.name);
        const FreshNode node(writer);
        const std::string target = node.target();
        const std::string before = readBytesOf(target);
        const Outcome run = node.runTraced({"-f", "-o", "/dev/null", "-P", target, "-e",
                                            "trace=fsync", "-e", "inject=fsync:error=EIO:when=1"});
        EXPECT_NE(run.exitCode, 0) << e2erun::shown(run);
        EXPECT_TRUE(e2erun::hasLine(run, "! Operation failed!")) << e2erun::shown(run);
        EXPECT_EQ(readBytesOf(target), before);
        EXPECT_FALSE(fs::exists(node.infoFile()));
    }
}

// One step of a traced run that changes what survives a power cut.
struct DurableStep {
    std::string call;  // fsync, link or rename
    std::string from;  // the synced file; the file linked or renamed
    std::string to;    // its new name
};

// The quoted or <bracketed> path that starts after `open` in `line`.
std::string pathAfter(const std::string& line, std::size_t at, char open, char close) {
    const std::size_t start = line.find(open, at);
    if (start == std::string::npos) return {};
    const std::size_t end = line.find(close, start + 1);
    return line.substr(start + 1, end - start - 1);
}

std::vector<DurableStep> durableSteps(const std::string& trace) {
    std::vector<DurableStep> steps;
    for (const std::string& line : e2erun::linesOf(trace)) {
        if (!line.ends_with(" = 0")) continue;
        for (const char* call : {"fsync(", "link(", "rename("}) {
            const std::size_t at = line.find(call);
            if (at == std::string::npos || (at > 0 && line[at - 1] != ' ')) continue;
            DurableStep step{std::string(call, std::strlen(call) - 1), {}, {}};
            if (step.call == "fsync") {
                step.from = pathAfter(line, at, '<', '>');
            } else {
                step.from = pathAfter(line, at, '"', '"');
                step.to = pathAfter(line, line.find(", ", at), '"', '"');
            }
            steps.push_back(step);
        }
    }
    return steps;
}

// The index of the first step at or after `from` that `matches`; npos when none.
std::size_t findStep(const std::vector<DurableStep>& steps, std::size_t from,
                     const std::function<bool(const DurableStep&)>& matches) {
    for (std::size_t i = from; i < steps.size(); ++i) {
        if (matches(steps[i])) return i;
    }
    return std::string::npos;
}

std::string directoryOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// fsync(file) < link or rename < fsync(its directory) < the info file's
// rename < fsync(the BBS directory), for every writer.
TEST(ExactlyOnceE2E, EveryNameIsOnTheDiskBeforeTheInfoFileAndTheInfoFileBeforeTheEnd) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    for (const Writer& writer : allWriters()) {
        SCOPED_TRACE(writer.name);
        const FreshNode node(writer);
        const std::string traceFile = node.dir.file("trace");
        const Outcome run =
            node.runTraced({"-f", "-y", "-o", traceFile, "-e", "trace=fsync,link,rename"});
        ASSERT_EQ(run.exitCode, 0) << e2erun::shown(run);
        const std::string trace = readBytesOf(traceFile);
        const std::vector<DurableStep> steps = durableSteps(trace);
        const std::string target = fs::weakly_canonical(node.target()).string();
        const std::string info = fs::weakly_canonical(node.infoFile()).string();

        const std::size_t infoRename =
            findStep(steps, 0, [&](const DurableStep& s) { return s.to == info; });
        ASSERT_NE(infoRename, std::string::npos) << trace;
        // The info file's new content before its name, its directory after.
        const std::string pending = steps[infoRename].from;
        EXPECT_LT(
            findStep(steps, 0,
                     [&](const DurableStep& s) { return s.call == "fsync" && s.from == pending; }),
            infoRename)
            << trace;
        EXPECT_NE(findStep(steps, infoRename,
                           [&](const DurableStep& s) {
                               return s.call == "fsync" && s.from == directoryOf(info);
                           }),
                  std::string::npos)
            << trace;

        const std::size_t named =
            findStep(steps, 0, [&](const DurableStep& s) { return s.to == target; });
        if (writer.appends) {
            EXPECT_EQ(named, std::string::npos) << trace;
            EXPECT_LT(findStep(steps, 0,
                               [&](const DurableStep& s) {
                                   return s.call == "fsync" && s.from == target;
                               }),
                      infoRename)
                << trace;
        } else {
            ASSERT_LT(named, infoRename) << trace;
            const std::string made = steps[named].from;
            EXPECT_LT(
                findStep(steps, 0,
                         [&](const DurableStep& s) { return s.call == "fsync" && s.from == made; }),
                named)
                << trace;
            const std::size_t directorySynced = findStep(steps, named, [&](const DurableStep& s) {
                return s.call == "fsync" && s.from == directoryOf(target);
            });
            EXPECT_LT(directorySynced, infoRename) << trace;
        }
        if (node.setup.env.contains("IM") || node.setup.env.contains("FD")) {
            // The lastcaller record too is on the disk before the info file names the call.
            const std::size_t lastcaller = findStep(steps, 0, [&](const DurableStep& s) {
                return s.call == "fsync" &&
                       fs::path(s.from).filename().string().starts_with("LASTC");
            });
            EXPECT_LT(lastcaller, infoRename) << trace;
        }
    }
}

// The syncs of a name: where the directory of a new name cannot be synced,
// the name is taken back; where a rename cannot be, or the info file's own
// directory, the run ends as after a write error. In every case the call is
// there exactly once after one more run.
TEST(ExactlyOnceE2E, AFailedSyncOfADirectoryIsAWriteErrorAndTheNextRunAddsTheCallOnce) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    for (const Writer& writer : allWriters()) {
        SCOPED_TRACE(writer.name);
        const FreshNode whole(writer);
        ASSERT_EQ(whole.run().exitCode, 0);
        for (const bool ofTheTarget : {true, false}) {
            if (ofTheTarget && writer.appends) continue;
            SCOPED_TRACE(ofTheTarget ? "the target's directory" : "the BBS directory");
            const FreshNode node(writer);
            const std::string before = comparable(node.target());
            const std::string directory =
                ofTheTarget ? directoryOf(node.target()) : node.node.concordDir;
            const Outcome failed =
                node.runTraced({"-f", "-o", "/dev/null", "-P", directory, "-e", "trace=fsync", "-e",
                                "inject=fsync:error=EIO:when=1"});
            EXPECT_NE(failed.exitCode, 0) << e2erun::shown(failed);
            EXPECT_TRUE(e2erun::hasLine(failed, "! Operation failed!")) << e2erun::shown(failed);
            if (ofTheTarget) {
                EXPECT_FALSE(fs::exists(node.infoFile()));
                // A new name is taken back; a list trimmed in place is whole.
                if (writer.name != std::string("ASCII list, trimmed")) {
                    EXPECT_EQ(comparable(node.target()), before);
                }
            }
            const Outcome next = node.run();
            EXPECT_EQ(next.exitCode, 0) << e2erun::shown(next);
            EXPECT_EQ(comparable(node.target()), comparable(whole.target()));
            EXPECT_EQ(readBytesOf(node.infoFile()), readBytesOf(whole.infoFile()));
        }
    }
}

// A rename of the info file that fails at the last step (an I/O error) is
// the one case that leaves an entry without its info file; the next run
// records it and adds nothing.
TEST(ExactlyOnceE2E, AnInfoFileThatFailsToTakeItsNameLeavesTheEntryForTheNextRunToRecord) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    const Writer& mcmail = allWriters().front();
    const FreshNode whole(mcmail);
    ASSERT_EQ(whole.run().exitCode, 0);
    const FreshNode node(mcmail);
    const Outcome failed = node.runTraced(
        {"-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:error=EIO:when=1"});
    EXPECT_EQ(failed.exitCode, 4) << e2erun::shown(failed);
    EXPECT_TRUE(e2erun::hasLineStarting(failed, "? Unable to create infofile "))
        << e2erun::shown(failed);
    EXPECT_EQ(readBytesOf(node.target()), readBytesOf(whole.target()));
    for (int run = 0; run < 2; ++run) {
        const Outcome next = node.run();
        EXPECT_EQ(next.exitCode, 0) << e2erun::shown(next);
        EXPECT_EQ(readBytesOf(node.target()), readBytesOf(whole.target()));
        EXPECT_EQ(readBytesOf(node.infoFile()), readBytesOf(whole.infoFile()));
    }
}

}  // namespace
