// Whole runs of the built program on demo nodes: environment detection, the
// file names of each mailer, normal and user-defined runs, the info file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

namespace fs = std::filesystem;
using e2erun::Env;
using e2erun::Lines;
using e2erun::numberAt;
using e2erun::Outcome;
using Names = std::set<std::string>;

// A demo node in node/ and an empty current directory work/, side by side.
struct Site {
    // Builds the node below dir.path, which is ready here because members are initialised before
    // the constructor body. work/ has to exist before run(), which uses it as the program's
    // current directory.
    explicit Site(const demo::Options& options = {}) {
        node = demo::writeDemoNode((dir.path / "node").string(), options);
        fs::create_directory(work());
    }
    // Parent of both node/ and work/, so a snapshot of it also catches files the program drops
    // into its current directory.
    std::string root() const { return dir.path.string(); }
    std::string work() const { return (dir.path / "work").string(); }
    std::string nodeFile(const std::string& relative) const {
        return (dir.path / "node" / relative).string();
    }
    // Passes env on as given, without adding CONCORD; a case that needs it goes through env() or
    // mailerEnv(). Relative names in args resolve against work/.
    Outcome run(const Env& env, const std::vector<std::string>& args = {}) const {
        return e2erun::runProgram({RELAYDEX_BINARY, args, env, work()});
    }
    // CONCORD goes in first and `more` is laid over it, so an entry of the same name in `more`
    // wins.
    Env env(const Env& more = {}) const {
        Env all{{"CONCORD", node.concordDir}};
        for (const auto& [name, value] : more) all[name] = value;
        return all;
    }
    // env(more) with `variable` (MCM, IM or FD) naming that mailer's directory.
    Env mailerEnv(const std::string& variable, const Env& more = {}) const {
        // at() throws std::out_of_range for a variable other than these three. The mailer
        // directory is assigned last and so wins over an entry of the same name in `more`.
        const Env dirs{
            {"MCM", node.mcmailDir}, {"IM", node.intermailDir}, {"FD", node.frontdoorDir}};
        Env all = env(more);
        all[variable] = dirs.at(variable);
        return all;
    }
    TempDir dir;
    demo::Node node;
};

// For the case tables: the environment of a run with one mailer variable set.
std::function<Env(const Site&)> withMailer(const std::string& variable, const Env& more = {}) {
    // Captures copies because the function runs later, in the loop over the table, when the
    // arguments are gone. It takes the Site as a parameter since each row gets its own, with its
    // own paths.
    return [variable, more](const Site& s) { return s.mailerEnv(variable, more); };
}

// Turns the list of changed files into a set, so that comparisons don't depend on the order in
// which files are reported.
Names namesOf(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Reads a string stored as one length byte followed by its text: the byte 5 and then "Probe" gives
// "Probe". The cast keeps lengths above 127 from turning negative. An offset past the end throws;
// text cut short by the end of the bytes comes back shortened.
std::string countedAt(const std::string& bytes, std::size_t offset) {
    return bytes.substr(offset + 1, static_cast<unsigned char>(bytes.at(offset)));
}

// Gives an empty string when there are fewer than `count` bytes. Without that test the unsigned
// subtraction would wrap round and substr would throw.
std::string lastBytes(const std::string& bytes, std::size_t count) {
    return bytes.size() < count ? std::string() : bytes.substr(bytes.size() - count);
}

// These prefixes and names are relative to Site::root(), the form in which snapshots and
// changedFiles() name files, so they serve as lookup keys as well as expected values.
const std::string kMcMail = "node/MCMAIL/";
const std::string kImSystem = "node/INTERMAIL/SYSTEM/";
const std::string kFdSystem = "node/FD/SYSTEM/";
const std::string kInfo1 = "node/CONCORD/RELAYDEX.001";
const std::string kInfo2 = "node/CONCORD/RELAYDEX.002";

// Each row runs the program once and checks the exit code, lines that must and must not appear,
// and the exact set of files changed. An empty set therefore states that the run wrote nothing.
TEST(RunSequenceE2E, PathsAndDetection) {
    // env and args are functions because the paths they contain are known only once the row's Site
    // has been created.
    struct Case {
        std::string name;
        std::function<Env(const Site&)> env;
        std::function<std::vector<std::string>(const Site&)> args;
        int exitCode;
        Lines shown;
        Lines notShown;
        // Compared for equality, so an unexpected extra file fails the row just like a missing
        // one.
        Names changed;  // relative to the site
    };
    const auto noArgs = [](const Site&) { return std::vector<std::string>{}; };
    const auto mcm = withMailer("MCM");
    const std::string noConcord =
        "! CONCORD environment not set and path to lastcall file not specified.";
    const std::string noMailerPath = "! Unable to get path to mailer, no environment set";
    const std::vector<Case> cases = {
        {"CONCORD, TASK and MCM, no switches",
         withMailer("MCM", {{"TASK", "2"}}),
         noArgs,
         0,
         {"+ Detected McMail environment", "+ Last caller on line 2 was:"},
         {},
         {kMcMail + "MCMAIL2.INH", kInfo2}},
        {"the same with /SHH",
         withMailer("MCM", {{"TASK", "2"}}),
         [](const Site&) { return std::vector<std::string>{"/SHH"}; },
         0,
         {"+ Detected McMail environment"},
         {},
         {kMcMail + "MCMAIL1.INH", kInfo2}},
        {"no mailer variable: LASTCALL.ASC in the current directory",
         [](const Site& s) { return s.env(); },
         noArgs,
         0,
         {"+ No mailer detected, using ASCII export", "+ Last caller on line 1 was:"},
         {},
         {"work/LASTCALL.ASC", kInfo1}},
        {"/TYPE:ASC with /M naming a file",
         mcm,
         [](const Site& s) {
             // The file is expected as CALLERS.TXT: the program puts the file name in upper case
             // but still finds the lower-case work/ directory. MCM is set as well, to show that
             // /TYPE:ASC overrides detection.
             return std::vector<std::string>{"/TYPE:ASC", "/M" + s.work() + "/callers.txt"};
         },
         0,
         {},
         {"+ Detected McMail environment"},
         {"work/CALLERS.TXT", kInfo1}},
        {"/TYPE:IM without IM, even with MCM set",
         mcm,
         [](const Site&) { return std::vector<std::string>{"/TYPE:IM"}; },
         5,
         {noMailerPath, "! Operation failed!", "+ Exiting at errorlevel 5"},
         {},
         {}},
        {"MCM and IM set: McMail wins",
         [](const Site& s) {
             // With the next row this fixes the order of detection: McMail before InterMail before
             // FrontDoor. The set of changed files also shows that the losing mailer's directory
             // stays untouched.
             return s.env({{"MCM", s.node.mcmailDir}, {"IM", s.node.intermailDir}});
         },
         noArgs,
         0,
         {"+ Detected McMail environment"},
         {"+ Detected InterMail environment"},
         {kMcMail + "MCMAIL1.INH", kInfo1}},
        {"IM and FD set: InterMail wins",
         [](const Site& s) {
             return s.env({{"FD", s.node.frontdoorDir}, {"IM", s.node.intermailDir}});
         },
         noArgs,
         0,
         {"+ Detected InterMail environment"},
         {"+ Detected FrontDoor environment"},
         {kImSystem + "INBOUND.HIS", kImSystem + "LASTCALL.IM", kInfo1}},
        {"TASK=300 is line 1",
         withMailer("MCM", {{"TASK", "300"}}),
         noArgs,
         0,
         {"? Invalid TASK environment: 300, assuming 1", "+ Last caller on line 1 was:"},
         {},
         {kMcMail + "MCMAIL1.INH", kInfo1}},
        {"TASK=abc is line 0",
         withMailer("MCM", {{"TASK", "abc"}}),
         noArgs,
         4,
         {"? Could not find any call of line 0 in lastcall data file"},
         {},
         {}},
        {"CONCORD unset: its message only, exit code 5",
         [](const Site&) { return Env{}; },
         noArgs,
         5,
         {noConcord, "! Operation failed!", "+ Exiting at errorlevel 5"},
         {noMailerPath},
         {}},
        {"CONCORD of blanks counts as unset",
         [](const Site&) {
             // Blanks must lead to the same message and exit code as a variable that isn't there.
             return Env{{"CONCORD", "   "}};
         },
         noArgs,
         5,
         {noConcord},
         {},
         {}},
        {"/TEXT1:Maintenance with CONCORD unset runs user-defined",
         [](const Site&) { return Env{}; },
         [](const Site&) { return std::vector<std::string>{"/TEXT1:Maintenance"}; },
         0,
         {"+ Running in user-defined mode"},
         {noConcord},
         {"work/LASTCALL.ASC"}},
        {"/C and /M win over the environment",
         [](const Site& s) {
             // Neither path exists in the site, so the run can succeed only if the switches
             // replace both variables.
             return Env{{"CONCORD", s.root() + "/nowhere"}, {"MCM", s.root() + "/nowhere"}};
         },
         [](const Site& s) {
             // The value follows the switch letter directly, without a blank, and stays one
             // argument.
             return std::vector<std::string>{"/C" + s.node.concordDir, "/M" + s.node.mcmailDir};
         },
         0,
         {"+ Detected McMail environment"},
         {},
         {kMcMail + "MCMAIL1.INH", kInfo1}},
        {"drive letters mapped by RELAYDEX_DRIVE_x, any case",
         [](const Site& s) {
             // Drive N: stands for the node's root, so n:\concord has to reach node/CONCORD
             // although both the drive letter and the directory are in lower case. The expected
             // files prove that the real directories were found.
             return Env{{"CONCORD", "n:\\concord"},
                        {"MCM", "N:\\MCMAIL"},
                        {"RELAYDEX_DRIVE_N", s.node.root}};
         },
         noArgs,
         0,
         {"+ Detected McMail environment"},
         {},
         {kMcMail + "MCMAIL1.INH", kInfo1}},
        {"an unmapped drive is a missing file",
         [](const Site& s) {
             // No RELAYDEX_DRIVE_Q is set. The message is expected to show the path as it was
             // given, with drive letter and backslashes.
             return Env{{"CONCORD", "Q:\\CONCORD"}, {"MCM", s.node.mcmailDir}};
         },
         noArgs,
         4,
         {"? Unable to locate lastcall data file Q:\\CONCORD\\LASTCALL.DAT"},
         {},
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new site for each row, because a history or info file left by an earlier run would
        // change what the next one does.
        const Site site;
        // Taken after the site is complete and before the run, so that the later comparison holds
        // only the program's own changes.
        const e2erun::Snapshot before = e2erun::snapshotOf(site.root());
        const Outcome outcome = site.run(c.env(site), c.args(site));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << e2erun::shown(outcome);
        for (const std::string& line : c.shown) {
            EXPECT_TRUE(e2erun::hasLine(outcome, line)) << line << "\n" << e2erun::shown(outcome);
        }
        for (const std::string& line : c.notShown) {
            EXPECT_FALSE(e2erun::hasLine(outcome, line)) << line << "\n" << e2erun::shown(outcome);
        }
        EXPECT_EQ(namesOf(e2erun::changedFiles(before, e2erun::snapshotOf(site.root()))),
                  c.changed);
    }
}

// A hint helps only next to the error it explains, so the test looks at the line directly after
// the failure instead of searching the whole output.
TEST(RunSequenceE2E, HintsFollowTheLineOfTheFailure) {
    struct Case {
        std::string name;
        std::function<Env(const Site&)> env;
        int exitCode;
        std::string failure;
        // nullopt asks for more than a missing next line: no hint starting with "+ Drive " or "+
        // Set " may appear anywhere in the output.
        std::optional<std::string> hint;  // the line right after the failure
        // Has a default so that rows without switches can leave it out.
        std::vector<std::string> args = {};
    };
    // Names the drive in upper case; the row that writes q: in lower case expects this same text.
    const std::string unmappedQ =
        "+ Drive Q: is not mapped: set RELAYDEX_DRIVE_Q to the directory that stands for it";
    const std::vector<Case> cases = {
        {"CONCORD unset",
         [](const Site& s) {
             // Built by hand, since Site::env() would put CONCORD in. MCM is valid, which leaves
             // CONCORD as the one thing missing.
             return Env{{"MCM", s.node.mcmailDir}};
         },
         5, "! CONCORD environment not set and path to lastcall file not specified.",
         "+ Set CONCORD to Concord's system directory, or give it with /C<path>"},
        {"BBS on an unmapped drive",
         [](const Site& s) {
             return Env{{"CONCORD", "Q:\\CONCORD"}, {"MCM", s.node.mcmailDir}};
         },
         4, "? Unable to locate lastcall data file Q:\\CONCORD\\LASTCALL.DAT", unmappedQ},
        {"mailer on an unmapped drive, written in lower case",
         [](const Site& s) {
             // CONCORD is valid here, so the run gets as far as the mailer's history. Its path is
             // reported in upper case although it was given in lower case.
             return Env{{"CONCORD", s.node.concordDir}, {"MCM", "q:\\mcmail"}};
         },
         4, "? Could not find McMail's inbound history Q:\\MCMAIL\\MCMAIL1.INH", unmappedQ},
        {"log file on an unmapped drive",
         [](const Site& s) { return s.mailerEnv("MCM"); },
         5,
         "! Unable to create Relaydex's log file, exiting...",
         "+ Drive Q: is not mapped: set RELAYDEX_DRIVE_Q to the directory that stands for it",
         {"/FQ:\\RELAYDEX.LOG"}},
        {"a mapped drive without the file gets no hint",
         [](const Site& s) {
             // Q: is mapped but has no NOWHERE directory below it. The file is missing for another
             // reason than the mapping, so advice about the mapping would mislead.
             return Env{{"CONCORD", "Q:\\NOWHERE"},
                        {"MCM", s.node.mcmailDir},
                        {"RELAYDEX_DRIVE_Q", s.node.root}};
         },
         4, "? Unable to locate lastcall data file Q:\\NOWHERE\\LASTCALL.DAT", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Site site;
        const Outcome outcome = site.run(c.env(site), c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << e2erun::shown(outcome);
        const auto failure = std::find(outcome.lines.begin(), outcome.lines.end(), c.failure);
        // Must stop the test before failure + 1 is formed, as stepping past end() is undefined.
        // Being an ASSERT inside the loop, it also skips the remaining rows.
        ASSERT_NE(failure, outcome.lines.end()) << e2erun::shown(outcome);
        // Holds for the row without a hint too: a failed run goes on to print its closing lines.
        // It guards the dereference below.
        ASSERT_NE(failure + 1, outcome.lines.end());
        if (c.hint) {
            EXPECT_EQ(*(failure + 1), *c.hint) << e2erun::shown(outcome);
        } else {
            EXPECT_FALSE(e2erun::hasLineStarting(outcome, "+ Drive ")) << e2erun::shown(outcome);
            EXPECT_FALSE(e2erun::hasLineStarting(outcome, "+ Set ")) << e2erun::shown(outcome);
        }
    }
}

// The reverse of the mapped-drive row in PathsAndDetection: here the variable ends in a small q
// while the paths use a capital Q:.
TEST(RunSequenceE2E, ALowerCaseDriveVariableMapsTheDrive) {
    const Site site;
    const e2erun::Snapshot before = e2erun::snapshotOf(site.root());
    // Both paths go through the mapped drive, so success and the two changed files depend on the
    // variable being recognised.
    const Outcome outcome = site.run(
        {{"CONCORD", "Q:\\CONCORD"}, {"MCM", "Q:\\MCMAIL"}, {"RELAYDEX_DRIVE_q", site.node.root}});
    EXPECT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome);
    EXPECT_TRUE(e2erun::hasLine(outcome, "+ Detected McMail environment"));
    EXPECT_EQ(namesOf(e2erun::changedFiles(before, e2erun::snapshotOf(site.root()))),
              (Names{kMcMail + "MCMAIL1.INH", kInfo1}));
}

// Uses user-defined runs, which write no info file. The changed files are then just the history
// and, for InterMail and FrontDoor, the lastcaller file.
TEST(RunSequenceE2E, FileNamesByMailer) {
    struct Case {
        std::string name;
        std::function<Env(const Site&)> env;
        std::vector<std::string> args;
        // Tasks whose numbered lastcaller files are put in place before the run, since a missing
        // lastcaller file ends it with exit code 4.
        std::vector<int> extraLastcallerTasks;
        std::string history;  // relative to the site
        // Size of the whole file after one run: 202 for one McMail entry, 204 for two InterMail or
        // FrontDoor records of 102, 240 for the 159 header bytes and one 81-byte line of the ASCII
        // list.
        std::size_t historyBytes;
        std::string lastcaller;  // empty for McMail and ASCII
    };
    const auto im = [](const Env& more) { return withMailer("IM", more); };
    const auto fd = [](const Env& more) { return withMailer("FD", more); };
    const auto mcm = [](const Env& more) { return withMailer("MCM", more); };
    const std::vector<std::string> probe{"/TEXT1:Probe"};
    // Adds one switch after /TEXT1:Probe. It works on a copy, so probe itself stays as it is for
    // the other rows.
    const auto with = [&probe](std::string extra) {
        std::vector<std::string> args = probe;
        args.push_back(std::move(extra));
        return args;
    };
    // InterMail uses the plain names for task 1 and numbered ones for task 3, whereas FrontDoor
    // numbers its files even for TASK=1 and uses the plain names only when TASK is unset or /SHH
    // is given. /T12 wins over TASK=2. The InterMail /SHH row has the files of task 3 in place to
    // show that they aren't touched.
    const std::vector<Case> cases = {
        {"InterMail TASK=1",
         im({{"TASK", "1"}}),
         probe,
         {},
         kImSystem + "INBOUND.HIS",
         204,
         kImSystem + "LASTCALL.IM"},
        {"InterMail TASK=3",
         im({{"TASK", "3"}}),
         probe,
         {3},
         kImSystem + "INBOUND.003",
         204,
         kImSystem + "LASTCALL.003"},
        {"InterMail TASK=3 /SHH",
         im({{"TASK", "3"}}),
         with("/SHH"),
         {3},
         kImSystem + "INBOUND.HIS",
         204,
         kImSystem + "LASTCALL.IM"},
        {"FrontDoor, TASK unset",
         fd({}),
         probe,
         {},
         kFdSystem + "INBOUND.HIS",
         204,
         kFdSystem + "LASTCALL.FD"},
        {"FrontDoor TASK=1",
         fd({{"TASK", "1"}}),
         probe,
         {},
         kFdSystem + "INB1.HIS",
         204,
         kFdSystem + "LASTC1.FD"},
        {"FrontDoor /T12",
         fd({{"TASK", "2"}}),
         with("/T12"),
         {12},
         kFdSystem + "INB12.HIS",
         204,
         kFdSystem + "LASTC12.FD"},
        {"FrontDoor TASK=2 /SHH",
         fd({{"TASK", "2"}}),
         with("/SHH"),
         {},
         kFdSystem + "INBOUND.HIS",
         204,
         kFdSystem + "LASTCALL.FD"},
        {"McMail, TASK unset", mcm({}), probe, {}, kMcMail + "MCMAIL1.INH", 202, ""},
        {"McMail TASK=2", mcm({{"TASK", "2"}}), probe, {}, kMcMail + "MCMAIL2.INH", 202, ""},
        {"McMail TASK=2 /SHH",
         mcm({{"TASK", "2"}}),
         with("/SHH"),
         {},
         kMcMail + "MCMAIL1.INH",
         202,
         ""},
        {"ASCII export",
         [](const Site& s) { return s.env(); },
         probe,
         {},
         "work/LASTCALL.ASC",
         240,
         ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        // Comes before the snapshot, otherwise the added files would count as changes made by the
        // program.
        for (int task : c.extraLastcallerTasks) demo::addLastcallerFiles(site.node, task);
        const e2erun::Snapshot before = e2erun::snapshotOf(site.root());
        const Outcome outcome = site.run(c.env(site), c.args);
        EXPECT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome);
        const e2erun::Snapshot after = e2erun::snapshotOf(site.root());

        Names expected{c.history};
        if (!c.lastcaller.empty()) expected.insert(c.lastcaller);
        // Equality also proves that no RELAYDEX.00x file was written.
        EXPECT_EQ(namesOf(e2erun::changedFiles(before, after)), expected);
        // Stops here if the file is missing, as after.at() would throw.
        ASSERT_TRUE(after.contains(c.history));
        EXPECT_EQ(after.at(c.history).size(), c.historyBytes);
        if (!c.lastcaller.empty()) {
            ASSERT_TRUE(after.contains(c.lastcaller));
            // The lastcaller file starts with the caller's text as a counted string, so offset 0
            // is its length byte.
            EXPECT_EQ(countedAt(after.at(c.lastcaller), 0), "Probe");
        }
    }
}

// What a writer put down for a call, read back from its own layout.
struct Entry {
    // The common form lets the test compare all binary histories with the same expected values. A
    // history too short for an entry gives empty texts and zeros, which then fail the comparison
    // of the caller's text instead of throwing.
    std::string callerText;
    std::string cityText;
    std::uint32_t bps = 0;
    std::uint32_t downloadKilobytes = 0;
    int minutes = 0;
};

// Cuts off the last 202 bytes, so the offsets count from the start of the newest entry, however
// many come before it. The download is stored in bytes and divided down to whole kilobytes: 2048
// gives 2.
Entry mcmailEntry(const std::string& history) {
    const std::string e = lastBytes(history, 202);
    if (e.empty()) return {};
    return {countedAt(e, 137), countedAt(e, 96), numberAt(e, 2, 4), numberAt(e, 10, 4) / 1024,
            static_cast<int>(numberAt(e, 184, 2))};
}

// Reads the 102-byte record that InterMail and FrontDoor share. In a file of 204 bytes it starts
// at offset 102, behind the header record. The speed takes two bytes here, against four in the
// McMail entry.
Entry imFdEntry(const std::string& history, std::size_t cityOffset = 51) {
    const std::string e = lastBytes(history, 102);
    if (e.empty()) return {};
    return {countedAt(e, 20), countedAt(e, cityOffset), numberAt(e, 14, 2),
            numberAt(e, 96, 4) / 1024, static_cast<int>(numberAt(e, 16, 2))};
}

// Takes the expected values for normal runs from the demo data and those for user-defined runs
// from the two texts, then checks them against each mailer's own layout.
TEST(RunSequenceE2E, NormalAndUserDefinedRunsForEachMailerType) {
    enum class Mailer { McMail, InterMail, FrontDoor, Ascii };
    struct Case {
        std::string name;
        Mailer mailer;
        Env more;
        std::vector<std::string> args;
        // The line the run is expected to use, which also gives the name of the info file.
        int line;
        std::string history;
    };
    // Underscores stand for blanks: Node_maintenance has to arrive as "Node maintenance".
    const std::vector<std::string> userDefined{"/TEXT1:Node_maintenance", "/TEXT2:Back_at_noon"};
    const std::vector<Case> cases = {
        {"McMail, normal", Mailer::McMail, {}, {}, 1, kMcMail + "MCMAIL1.INH"},
        {"McMail, user-defined", Mailer::McMail, {}, userDefined, 1, kMcMail + "MCMAIL1.INH"},
        {"InterMail, normal, a local call",
         Mailer::InterMail,
         {{"TASK", "2"}},
         {},
         2,
         kImSystem + "INBOUND.002"},
        {"InterMail, user-defined",
         Mailer::InterMail,
         {},
         userDefined,
         1,
         kImSystem + "INBOUND.HIS"},
        {"FrontDoor, normal", Mailer::FrontDoor, {{"TASK", "1"}}, {}, 1, kFdSystem + "INB1.HIS"},
        {"FrontDoor, user-defined",
         Mailer::FrontDoor,
         {{"TASK", "2"}},
         userDefined,
         2,
         kFdSystem + "INB2.HIS"},
        {"ASCII export, normal", Mailer::Ascii, {{"TASK", "2"}}, {}, 2, "work/LASTCALL.ASC"},
        {"ASCII export, user-defined", Mailer::Ascii, {}, userDefined, 1, "work/LASTCALL.ASC"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Site site;
        // At most one mailer variable is added below. The Ascii rows get none, which makes the
        // program fall back to the export file.
        Env env = site.env(c.more);
        if (c.mailer == Mailer::McMail) env["MCM"] = site.node.mcmailDir;
        if (c.mailer == Mailer::InterMail) env["IM"] = site.node.intermailDir;
        if (c.mailer == Mailer::FrontDoor) env["FD"] = site.node.frontdoorDir;
        const Outcome outcome = site.run(env, c.args);
        ASSERT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome);
        const e2erun::Snapshot after = e2erun::snapshotOf(site.root());
        ASSERT_TRUE(after.contains(c.history));
        const std::string& history = after.at(c.history);
        const std::string info = "node/CONCORD/RELAYDEX.00" + std::to_string(c.line);

        // The rows without switches are the normal runs.
        const bool normal = c.args.empty();
        // Start values are those of a user-defined run: the two texts, with zero for all numbers.
        // A normal run replaces them below.
        std::string name = "Node maintenance";
        std::string city = "Back at noon";
        std::uint32_t bps = 0;
        std::uint32_t kilobytes = 0;
        int minutes = 0;
        int age = 0;
        std::string flags;
        if (normal) {
            const std::optional<demo::Call> call = demo::lastCallOf(c.line);
            ASSERT_TRUE(call.has_value());
            // Needs the caller to be one of the demo users, since the position is dereferenced at
            // once. Only the kilobytes come from the user's record; the rest comes from the call.
            const demo::User& user = demo::demoUsers().at(*demo::userPosition(call->userName));
            name = call->userName;
            city = call->city;
            bps = call->bps;
            kilobytes = user.downloadKilobytes;
            minutes = call->minutes;
            age = call->age;
            // Bit 0 is D and bit 7 is C, with a dash for each bit that is off. Flags of 0x05 have
            // bits 0 and 2 set and give "D-R-----".
            for (int bit = 0; bit < 8; ++bit) {
                flags += (call->flags >> bit & 1) != 0 ? "DURWYNQC"[bit] : '-';
            }
            // The screen shows the name converted to UTF-8, while the history checks below compare
            // its unconverted bytes.
            EXPECT_TRUE(e2erun::hasLine(outcome, "+   Name  : " + e2erun::utf8(name)))
                << e2erun::shown(outcome);
            ASSERT_TRUE(after.contains(info));
            // The info file is a byte-for-byte copy of the call's record in the lastcall file.
            EXPECT_EQ(after.at(info), demo::lastcallRecord(*call));
        } else {
            EXPECT_TRUE(e2erun::hasLine(outcome, "+ Running in user-defined mode"));
            EXPECT_FALSE(e2erun::hasLineStarting(outcome, "+ Last caller on line"));
            // A user-defined run handles no call, so there is no record to remember.
            EXPECT_FALSE(after.contains(info));
        }

        const std::string ageText = " (" + std::to_string(age) + ")";
        switch (c.mailer) {
            case Mailer::McMail: {
                const Entry entry = mcmailEntry(history);
                EXPECT_EQ(history.size(), 202u);
                EXPECT_EQ(entry.callerText, normal ? name + ageText : name);
                EXPECT_EQ(entry.cityText, city);
                EXPECT_EQ(entry.bps, bps);
                EXPECT_EQ(entry.downloadKilobytes, kilobytes);
                EXPECT_EQ(entry.minutes, minutes);
                break;
            }
            case Mailer::InterMail:
            case Mailer::FrontDoor: {
                const bool fd = c.mailer == Mailer::FrontDoor;
                // Has to hold before the fixed offsets below are read, the highest being 102 + 89
                // = 191.
                ASSERT_EQ(history.size(), 204u);
                // These eight bytes of the header record tell the two otherwise equal layouts
                // apart.
                EXPECT_EQ(history.substr(12, 8),
                          fd ? demo::kFrontdoorHeaderBytes : demo::kIntermailHeaderBytes);
                const Entry entry = imFdEntry(history);
                // A speed of zero marks a local call. User-defined entries carry the text without
                // any prefix.
                const std::string prefix = bps == 0 ? "Loc:" : "OnL:";
                EXPECT_EQ(entry.callerText, normal ? prefix + name + ageText : name);
                // In a FrontDoor entry the city text starts at 52, behind its length byte at 51,
                // so 37 characters end at 88, just before the task byte at 89. Only that part is
                // compared.
                EXPECT_EQ(entry.cityText.substr(0, fd ? 37 : 40),
                          normal ? city + " (" + flags + ")" : city);
                EXPECT_EQ(entry.bps, bps);
                EXPECT_EQ(entry.downloadKilobytes, kilobytes);
                EXPECT_EQ(entry.minutes, minutes);
                if (fd) {
                    const int fdTask = c.line;  // TASK was given in both FrontDoor rows
                    // The task number stands at offset 89 of both records, the header and the
                    // entry.
                    EXPECT_EQ(static_cast<unsigned char>(history[89]), fdTask);
                    EXPECT_EQ(static_cast<unsigned char>(history[102 + 89]), fdTask);
                }
                break;
            }
            case Mailer::Ascii: {
                const std::string header =
                    "## Security  Name (Age)             From             LogOn Mins Down'd "
                    "Flags\r\n"
                    "-- --------- ---------------------- ---------------- ----- ---- ------ "
                    "--------\r\n";
                // An entry is 79 columns plus CR LF. The check comes first because the column
                // offsets below rely on it.
                ASSERT_EQ(history.size(), header.size() + 81);
                EXPECT_EQ(history.substr(0, header.size()), header);
                const std::string entry = history.substr(header.size());
                // With an age, the name gets 17 columns from 13 and the age six from 30. The
                // expected " (34) " fills those six only for an age of two digits.
                if (normal) {
                    EXPECT_EQ(entry.substr(3, 4), bps == 0 ? "Loc@" : "OnL@");
                    EXPECT_EQ(entry.substr(13, 17).substr(0, name.size()), name);
                    EXPECT_EQ(entry.substr(30, 6), ageText + " ");
                } else {
                    // Without an age the text may use all 23 columns up to the city at 36.
                    EXPECT_EQ(entry.substr(13, 23).substr(0, name.size()), name);
                }
                EXPECT_EQ(entry.substr(36, city.size()), city);
                // The flags take columns 71 to 78; a user-defined entry shows eight dashes there.
                EXPECT_EQ(entry.substr(71), (normal ? flags : std::string(8, '-')) + "\r\n");
                break;
            }
        }
    }
}

// An escape sequence or line break in a text must not reach the list, where it could act on a
// terminal or split the entry. The environment is empty, as a user-defined run with /TYPE:ASC and
// /M needs no paths from it.
TEST(RunSequenceE2E, ControlBytesOfTheTextsReachTheListAsDots) {
    const Site site;
    const Outcome outcome = site.run(
        {}, {"/TEXT1:Sys\x1B[2Jop", "/TEXT2:Here\r\nThere\x7F", "/TYPE:ASC", "/Mlist.txt"});
    ASSERT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome);
    const std::string list = readBytesOf((fs::path(site.work()) / "LIST.TXT").string());
    ASSERT_EQ(list.size(), 240u);
    // The entry starts behind the 159 header bytes. Each control byte turns into one dot, so
    // lengths stay the same: "Sys.[2Jop" is 9 characters, padded by 14 to 23, and "Here..There."
    // is 12, padded by 4 to 16. The printable rest of the escape sequence stays.
    EXPECT_EQ(list.substr(159 + 13, 23 + 16),
              "Sys.[2Jop" + std::string(14, ' ') + "Here..There.    ");
    // CR LF in its usual place shows that the line break in the second text didn't shift the
    // columns.
    EXPECT_EQ(list.substr(159 + 79), "\r\n");
}

// Follows the info file through a first run, a repeat with no new call and a run after a new call.
// The same Site is kept throughout, since each run depends on what the one before left.
TEST(RunSequenceE2E, TheInfoFileAcrossTwoRuns) {
    struct Case {
        std::string name;
        std::string variable;  // empty: ASCII export
        std::string history;
        // Size after the first run, including any header; entryBytes is the growth for each
        // further call. InterMail goes from 204 to 306, the ASCII list from 240 to 321.
        std::size_t firstBytes;
        std::size_t entryBytes;
    };
    const std::vector<Case> cases = {
        {"McMail", "MCM", kMcMail + "MCMAIL1.INH", 202, 202},
        {"InterMail", "IM", kImSystem + "INBOUND.HIS", 204, 102},
        {"FrontDoor", "FD", kFdSystem + "INBOUND.HIS", 204, 102},
        {"ASCII export", "", "work/LASTCALL.ASC", 240, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        const Env env = c.variable.empty() ? site.env() : site.mailerEnv(c.variable);

        const Outcome first = site.run(env);
        ASSERT_EQ(first.exitCode, 0) << e2erun::shown(first);
        const e2erun::Snapshot afterFirst = e2erun::snapshotOf(site.root());
        ASSERT_TRUE(afterFirst.contains(c.history));
        EXPECT_EQ(afterFirst.at(c.history).size(), c.firstBytes);

        // Nothing has changed since the first run, so the call must be recognised as already
        // listed. That counts as success, and it is decided before the user lookup starts.
        const Outcome second = site.run(env);
        EXPECT_EQ(second.exitCode, 0) << e2erun::shown(second);
        EXPECT_TRUE(e2erun::hasLine(second, "? Last call on line 1 already in history, skipped"))
            << e2erun::shown(second);
        EXPECT_FALSE(e2erun::hasLineStarting(second, "+ Attempting to look up"));
        // Not even the info file may be rewritten when the call is skipped.
        EXPECT_TRUE(e2erun::changedFiles(afterFirst, e2erun::snapshotOf(site.root())).empty());

        demo::Call next = *demo::lastCallOf(1);
        next.userName = "Petra Koch";
        next.day = 22;
        next.loginSeconds = 6 * 3600;
        demo::appendCall(site.node, next);
        const Outcome third = site.run(env);
        EXPECT_EQ(third.exitCode, 0) << e2erun::shown(third);
        EXPECT_TRUE(e2erun::hasLine(third, "+   Name  : Petra Koch")) << e2erun::shown(third);
        const e2erun::Snapshot afterThird = e2erun::snapshotOf(site.root());
        EXPECT_EQ(afterThird.at(c.history).size(), c.firstBytes + c.entryBytes);
        // The info file holds just the new record: it is replaced, while the history grows.
        EXPECT_EQ(afterThird.at(kInfo1), demo::lastcallRecord(next));
    }
}

// Each row breaks one thing and expects the run to fail without changing a file, even where the
// fault shows up only after other files have been read.
TEST(RunSequenceE2E, AFailedConversionOrWriterLeavesTheFilesAsTheyWere) {
    struct Case {
        std::string name;
        // Runs before the snapshot, so the damage it does isn't counted as a change by the
        // program.
        std::function<void(Site&)> prepare;
        std::function<Env(const Site&)> env;
        std::vector<std::string> args;
        int exitCode;
        // Only the start of the line, because several of these messages go on with a path that
        // depends on the temporary directory.
        std::string lineStart;
    };
    const auto nothing = [](Site&) {};
    // Returns a function that deletes the file later, from the row's own Site. fs::remove reports
    // a missing file only through its result, so a misspelt name here would leave the node intact
    // and the run would not fail as expected.
    const auto remove = [](std::string relative) {
        return [relative](Site& s) { fs::remove(s.nodeFile(relative)); };
    };
    const auto withMcm = withMailer("MCM");
    const auto withIm = withMailer("IM");
    const std::vector<Case> cases = {
        {"the caller is not in the user base",
         [](Site& s) {
             demo::Call stranger = *demo::lastCallOf(1);
             stranger.userName = "Unknown Caller";
             demo::appendCall(s.node, stranger);
         },
         withMcm,
         {},
         4,
         "? Could not locate Unknown Caller in userbase index"},
        {"the user index is missing",
         remove("CONCORD/USERINFO.IDX"),
         withMcm,
         {},
         4,
         "? Could not find Concord's userbase index "},
        {"the user data file is missing",
         remove("CONCORD/USERINFO.DAT"),
         withMcm,
         {},
         4,
         "? Could not find Concord's userbase "},
        {"no call of the line",
         nothing,
         withMailer("MCM", {{"TASK", "9"}}),
         {},
         4,
         "? Could not find any call of line 9 in lastcall data file"},
        {"the lastcall file is missing",
         remove("CONCORD/LASTCALL.DAT"),
         withMcm,
         {},
         4,
         "? Unable to locate lastcall data file "},
        {"the lastcall file has a wrong signature",
         [](Site& s) {
             std::string bytes = readBytesOf(s.nodeFile("CONCORD/LASTCALL.DAT"));
             // Changes one byte of the signature and keeps the file's size.
             bytes[3] = '\x04';
             writeBytes(s.nodeFile("CONCORD/LASTCALL.DAT"), bytes);
         },
         withMcm,
         {},
         4,
         "? LastCall ID does not fit this version of Relaydex, skipped"},
        {"the McMail history is missing",
         remove("MCMAIL/MCMAIL1.INH"),
         withMcm,
         {},
         4,
         "? Could not find McMail's inbound history "},
        {"the McMail history is missing, user-defined",
         remove("MCMAIL/MCMAIL1.INH"),
         withMcm,
         {"/TEXT1:Maintenance"},
         4,
         "? Could not find McMail's inbound history "},
        {"the InterMail lastcaller file is missing",
         remove("INTERMAIL/SYSTEM/LASTCALL.IM"),
         withIm,
         {},
         4,
         "? Could not find lastcaller file "},
        {"the export file's directory is missing",
         nothing,
         [](const Site& s) { return s.env(); },
         {"/Mnowhere/calls.txt"},
         4,
         "? Unable to create ASCII lastcaller file "},
        {"an InterMail configuration with a wrong CRC",
         [](Site& s) {
             std::string bytes = readBytesOf(s.nodeFile("INTERMAIL/FD.SYS"));
             // Flips a single bit and leaves the size alone, so that the checksum is what fails.
             // The cast is there because ^ yields an int.
             bytes[5000] = static_cast<char>(bytes[5000] ^ 0x10);
             writeBytes(s.nodeFile("INTERMAIL/FD.SYS"), bytes);
         },
         withIm,
         {},
         5,
         "? First CRC of InterMail configuration is not correct, skipped"},
        {"a FrontDoor configuration of the wrong size",
         [](Site& s) {
             // One extra byte at the end makes the size wrong while the original content stays as
             // it was.
             std::string bytes = readBytesOf(s.nodeFile("FD/SETUP.FD"));
             writeBytes(s.nodeFile("FD/SETUP.FD"), bytes + "x");
         },
         withMailer("FD"),
         {},
         5,
         "? Size of FrontDoor configuration "},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        c.prepare(site);
        const e2erun::Snapshot before = e2erun::snapshotOf(site.root());
        const Outcome outcome = site.run(c.env(site), c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << e2erun::shown(outcome);
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, c.lineStart)) << e2erun::shown(outcome);
        EXPECT_TRUE(e2erun::hasLine(outcome, "! Operation failed!"));
        EXPECT_TRUE(
            e2erun::hasLine(outcome, "+ Exiting at errorlevel " + std::to_string(c.exitCode)));
        // Compares with an empty list instead of calling empty(), so that a failure prints the
        // names of the files that changed.
        EXPECT_EQ(e2erun::changedFiles(before, e2erun::snapshotOf(site.root())),
                  std::vector<std::string>{});
    }
}

}  // namespace
