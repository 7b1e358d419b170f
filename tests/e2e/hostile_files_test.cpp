// The built program against what bad luck and other users put in its way:
// a closed standard output, a file-size limit, pipes in place of files, a
// BBS directory it may not write to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/crlf_lines.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

namespace fs = std::filesystem;
using e2erun::Env;
using e2erun::Outcome;

struct Node {
    Node() { node = demo::writeDemoNode(dir.file("node")); }
    Env env(const Env& more = {}) const {
        Env all{{"CONCORD", node.concordDir}, {"TASK", "1"}};
        for (const auto& [name, value] : more) all[name] = value;
        return all;
    }
    Outcome run(const Env& env, std::vector<std::string> args = {}) const {
        args.push_back("/NOWAIT");
        return e2erun::runProgram({RELAYDEX_BINARY, args, env, node.root});
    }
    // The program started by the shell after `prelude` (a redirection, a limit).
    Outcome runAfter(const std::string& prelude, const Env& env) const {
        return e2erun::runProgram({"/bin/sh",
                                   {"-c", prelude + "; exec \"$0\" /NOWAIT", RELAYDEX_BINARY},
                                   env,
                                   node.root});
    }
    std::string mcmailHistory() const { return node.mcmailDir + "/MCMAIL1.INH"; }
    std::string infoFile() const { return node.concordDir + "/RELAYDEX.001"; }
    TempDir dir;
    demo::Node node;
};

TEST(HostileFiles, WithStandardOutputClosedNoStatusLineLandsInAFile) {
    struct Row {
        const char* what;
        const char* variable;
        std::string file;
        std::size_t size;
    };
    const Node n;
    for (const Row& row :
         {Row{"McMail history", "MCM", n.mcmailHistory(), 202},
          Row{"ASCII list", nullptr, n.node.root + "/LASTCALL.ASC", 78 + 81 + 81}}) {
        SCOPED_TRACE(row.what);
        fs::remove(n.infoFile());
        Env env = n.env();
        if (row.variable != nullptr) env[row.variable] = n.node.mcmailDir;
        const Outcome outcome = n.runAfter("exec 1>&-", env);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
        EXPECT_EQ(fs::file_size(row.file), row.size);
        EXPECT_EQ(fs::file_size(n.infoFile()), 140u);
        for (const auto& [name, bytes] : e2erun::snapshotOf(n.node.root)) {
            EXPECT_EQ(bytes.find(" bytes "), std::string::npos) << name;
        }
    }
}

TEST(HostileFiles, AFileSizeLimitMidEntryCutsTheEntryAndEndsTheRun) {
    const Node n;
    const std::string before(1010, '\x11');
    writeBytes(n.mcmailHistory(), before);
    // 1024 bytes: only 14 bytes of the entry fit.
    const Outcome outcome = n.runAfter("ulimit -f 2", n.env({{"MCM", n.node.mcmailDir}}));
    EXPECT_EQ(outcome.exitCode, 5) << e2erun::shown(outcome);
    EXPECT_TRUE(e2erun::hasLine(outcome, "! Error while writing to file, exiting..."))
        << e2erun::shown(outcome);
    EXPECT_EQ(readBytesOf(n.mcmailHistory()), before);
    EXPECT_FALSE(fs::exists(n.infoFile()));
}

TEST(HostileFiles, PipesInPlaceOfTheBbsAndMailerFilesAreReportedAsTheirOpenFailure) {
    {
        SCOPED_TRACE("lastcall file");
        const Node n;
        const std::string lastcall = n.node.concordDir + "/LASTCALL.DAT";
        fs::remove(lastcall);
        ASSERT_EQ(::mkfifo(lastcall.c_str(), 0600), 0);
        const Outcome outcome = n.run(n.env({{"MCM", n.node.mcmailDir}}));
        EXPECT_EQ(outcome.exitCode, 4) << e2erun::shown(outcome);
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "? Unable to open lastcall data file "));
    }
    {
        SCOPED_TRACE("history, with a reader waiting on it");
        const Node n;
        fs::remove(n.mcmailHistory());
        ASSERT_EQ(::mkfifo(n.mcmailHistory().c_str(), 0600), 0);
        const int reader = ::open(n.mcmailHistory().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const Outcome outcome = n.run(n.env({{"MCM", n.node.mcmailDir}}));
        char swallowed[512];
        EXPECT_LE(::read(reader, swallowed, sizeof swallowed), 0);
        ::close(reader);
        EXPECT_EQ(outcome.exitCode, 4) << e2erun::shown(outcome);
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "? Unable to open inbound history "));
        EXPECT_FALSE(fs::exists(n.infoFile()));
    }
}

TEST(HostileFiles, AReadOnlyBbsDirectoryAddsNothingRunAfterRun) {
    const Node n;
    // The runs are made by an ordinary user, for whom permissions count.
    fs::permissions(n.dir.path, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const std::string& d : {n.node.root, n.node.mcmailDir}) {
        fs::permissions(d, fs::perms::all);
    }
    fs::permissions(n.mcmailHistory(), fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(n.node.concordDir, fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Outcome outcome = e2erun::runProgram(
            {"/usr/bin/setpriv",
             {"--reuid=65534", "--regid=65534", "--clear-groups", RELAYDEX_BINARY, "/NOWAIT"},
             n.env({{"MCM", n.node.mcmailDir}}),
             n.node.root});
        if (outcome.exitCode == 127 || outcome.errors.find("setpriv") != std::string::npos) {
            GTEST_SKIP() << "cannot run as another user here: " << outcome.errors;
        }
        EXPECT_EQ(outcome.exitCode, 4) << e2erun::shown(outcome) << outcome.errors;
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "? Unable to create infofile "))
            << e2erun::shown(outcome);
        EXPECT_EQ(fs::file_size(n.mcmailHistory()), 0u);
    }
}

TEST(HostileFiles, RunsSideBySideOnOneListAndOneLogLoseNothing) {
    struct Row {
        const char* what;
        int maxEntries;
        std::size_t entriesAfter;
    };
    for (const Row& row : {Row{"appending", 100, 20}, Row{"trimming", 5, 5}}) {
        SCOPED_TRACE(row.what);
        const Node n;
        // Twenty maintenance entries at once, all to one list and one log.
        const std::string loop =
            "i=0; while [ $i -lt 20 ]; do \"$0\" /NOWAIT /TYPE:ASC:" +
            std::to_string(row.maxEntries) +
            " /MSHARED.ASC /FSHARED.LOG /TEXT1:Entry_$i /TEXT2:Here & i=$((i+1)); done; wait";
        const Outcome outcome =
            e2erun::runProgram({"/bin/sh", {"-c", loop, RELAYDEX_BINARY}, {}, n.node.root});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
        const std::vector<std::string> list = crlfLines(readBytesOf(n.node.root + "/SHARED.ASC"));
        ASSERT_EQ(list.size(), 2 + row.entriesAfter);
        std::set<std::string> names;
        for (std::size_t i = 2; i < list.size(); ++i) names.insert(list[i].substr(13, 10));
        EXPECT_EQ(names.size(), row.entriesAfter);
        const std::string log = readBytesOf(n.node.root + "/SHARED.LOG");
        std::size_t runs = 0;
        for (std::size_t at = log.find("Running in user-defined mode"); at != std::string::npos;
             at = log.find("Running in user-defined mode", at + 1)) {
            ++runs;
        }
        EXPECT_EQ(runs, 20u);
    }
}

// After a power cut the info file must not name a call whose entry is on the
// disk while its own new name is not: that call would be added again. The
// directory holding the info file is synced once the file has its name.
TEST(HostileFiles, TheInfoFilesNewNameIsOnTheDiskBeforeTheRunEnds) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    const Node n;
    const std::string trace = n.dir.file("trace");
    // LeakSanitizer cannot work under ptrace.
    Env env = n.env({{"MCM", n.node.mcmailDir}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const Outcome outcome = e2erun::runProgram(
        {strace,
         {"-o", trace, "-e", "trace=openat,rename,fsync", RELAYDEX_BINARY, "/NOWAIT"},
         env,
         n.node.root});
    ASSERT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome) << outcome.errors;
    std::set<std::string> directoryHandles;
    bool renamed = false;
    bool syncedAfterRename = false;
    for (const std::string& call : e2erun::linesOf(readBytesOf(trace))) {
        const std::size_t result = call.rfind(" = ");
        if (result == std::string::npos) continue;
        const std::string value = call.substr(result + 3);
        if (call.starts_with("openat(") && call.find("O_DIRECTORY") != std::string::npos &&
            call.find('"' + n.node.concordDir + '"') != std::string::npos) {
            directoryHandles.insert(value.substr(0, value.find(' ')));
        }
        if (call.starts_with("rename(") && call.find("RELAYDEX.001\")") != std::string::npos) {
            renamed = true;
        }
        if (renamed && call.starts_with("fsync(")) {
            const std::string handle = call.substr(6, call.find(')') - 6);
            if (directoryHandles.contains(handle) && value.starts_with("0")) {
                syncedAfterRename = true;
            }
        }
    }
    EXPECT_TRUE(renamed) << readBytesOf(trace);
    EXPECT_TRUE(syncedAfterRename) << readBytesOf(trace);
}

}  // namespace
