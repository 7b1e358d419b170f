// Real faults inside the built program (its fault probe build): the two status
// lines, RELAYDEX.ERR beside the program, exit code 5.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "platform/dos_path_text.h"
#include "support/crlf_lines.h"
#include "support/source_lines.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace {

using support::lineOf;

namespace fs = std::filesystem;
using e2erun::Lines;
using e2erun::Outcome;

// A copy of the program in its own directory, so that its error file is its own.
struct FaultSite {
    // The directory must exist before the copy, since copy_file makes no parent directories and
    // throws on failure. `dir` is a member with its own constructor, so its path is ready before
    // this body runs.
    FaultSite() {
        fs::create_directories(binDir());
        fs::copy_file(RELAYDEX_FAULT_PROBE_BINARY, program());
        node = demo::writeDemoNode((dir.path / "node").string());
    }
    std::string binDir() const { return (dir.path / "bin").string(); }
    std::string program() const { return (dir.path / "bin" / "relaydex").string(); }
    std::string errorFile() const { return (dir.path / "bin" / "RELAYDEX.ERR").string(); }
    // The same place as errorFile(), but spelled as the status line prints it. The name is joined
    // on directly, so the separator has to come from PREPPATH.
    std::string reportedErrorFile() const { return PREPPATH(binDir()) + "RELAYDEX.ERR"; }
    // Starts a new process per call. Two calls on one site share the bin directory, so the second
    // run meets the error file the first one left.
    Outcome fault(const std::string& kind, const std::vector<std::string>& args = {}) const {
        return e2erun::runProgram({program(),
                                   args,
                                   {{"CONCORD", node.concordDir}, {"RELAYDEX_TEST_FAULT", kind}},
                                   node.root});
    }
    TempDir dir;
    demo::Node node;
};

// The status lines from the fault on: the trap's, then those of EXIT.
Lines linesFromTheFault(const Outcome& outcome) {
    Lines lines;
    bool seen = false;
    for (const std::string& line : outcome.lines) {
        // Once set, `seen` stays set, so lines before the trap are dropped and later ones kept.
        // The active line is left out because its seconds differ from run to run, which would rule
        // out the exact comparisons below.
        seen = seen || line.starts_with("! Runtime error detected");
        if (seen && !line.starts_with("+ Relaydex active for ")) lines.push_back(line);
    }
    return lines;
}

TEST(FaultE2E, AFaultIsReportedWrittenToTheErrorFileAndEndsWithCode5) {
    struct Case {
        std::string kind;
        std::string description;
        std::string severity;
        std::string osCode;
        std::string operation;
        std::string genCode;
        std::string innermost;  // empty: not checked beyond the name
    };
    const std::string source = "tests/fault_probe/test_faults.h";
    const auto at = [&](const std::string& routine, const std::string& text) {
        return routine + "(" + std::to_string(lineOf(source, text)) + ")";
    };
    // The numbers are kept as text because they are compared with file lines. The segv and
    // overflow cases share signal 11, hence the same OsCode, Operation and GenCode; Description
    // and the call chain tell them apart. The exception comes from no signal and has OsCode 0.
    const std::vector<Case> cases = {
        {"exception", "Injected_test_fault", "2", "0", "std::runtime_error", "1",
         at("TESTFAULT", "throw std::runtime_error(\"Injected test fault\");")},
        {"segv", "Segmentation_fault", "3", "11", "SIGSEGV", "5",
         at("TESTFAULT", "*reinterpret_cast<volatile int*>(faultAddress) = 1;")},
        {"abort", "Aborted", "3", "6", "SIGABRT", "8", at("TESTFAULT", "std::abort();")},
        {"overflow", "Stack_overflow", "3", "11", "SIGSEGV", "5", ""},
    };
    const std::string mainLine =
        "MAIN(" + std::to_string(lineOf("run/main_sequence.cpp", "continueMain(run)")) + ")";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new site for each kind, so that a file left by the previous kind cannot satisfy the
        // checks.
        const FaultSite site;
        const Outcome outcome = site.fault(c.kind);
        EXPECT_EQ(outcome.exitCode, 5) << e2erun::shown(outcome);
        EXPECT_EQ(linesFromTheFault(outcome),
                  (Lines{"! Runtime error detected, see file " + site.reportedErrorFile(),
                         "! Operation failed!", "+ Exiting at errorlevel 5"}))
            << e2erun::shown(outcome);
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "+ Relaydex active for "));

        ASSERT_TRUE(exists(site.errorFile()));
        const Lines lines = crlfLines(readBytesOf(site.errorFile()));
        // Five fixed lines, three that vary, five of the record and at least two CalledBy lines
        // make 15. Stopping here on a shorter file keeps the iterators and indexes below in range.
        ASSERT_GE(lines.size(), 15u);
        const Lines fixed(lines.begin(), lines.begin() + 5);
        EXPECT_EQ(fixed, (Lines{"[Error]", "Program=Relaydex", "Version=1.05", "CompDate=28-Apr-97",
                                "CompTime=22:13:19"}));
        EXPECT_TRUE(std::regex_match(lines[5], std::regex("OperatingSystem=[^ ]+"))) << lines[5];
        // A day below ten has a blank in front, as in "Date= 5-Mar-97".
        EXPECT_TRUE(
            std::regex_match(lines[6], std::regex("Date=[ 123][0-9]-[A-Z][a-z]{2}-[0-9]{2}")))
            << lines[6];
        EXPECT_TRUE(std::regex_match(lines[7], std::regex("Time=[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
            << lines[7];
        const Lines record(lines.begin() + 8, lines.begin() + 13);
        EXPECT_EQ(record, (Lines{"Description=" + c.description, "Severity=" + c.severity,
                                 "OsCode=" + c.osCode, "Operation=" + c.operation,
                                 "GenCode=" + c.genCode}));

        // Runs from the innermost routine out to MAIN. With 15 lines or more it holds at least two
        // entries, so back(), [1] and [size - 2] exist.
        const Lines calledBy(lines.begin() + 13, lines.end());
        for (const std::string& line : calledBy) {
            EXPECT_TRUE(std::regex_match(line, std::regex("CalledBy=[A-Z][A-Z0-9_]*\\([0-9]+\\)")))
                << line;
        }
        EXPECT_EQ(calledBy.back(), "CalledBy=" + mainLine);
        if (!c.innermost.empty()) {
            EXPECT_EQ(calledBy, (Lines{"CalledBy=" + c.innermost, "CalledBy=" + mainLine}));
        } else {
            // A routine in a deep recursion is named for a bounded number of its calls.
            EXPECT_GT(calledBy.size(), 10u);
            EXPECT_LE(calledBy.size(), 100u);
            const std::string recursion =
                "CalledBy=" +
                at("STACKFAULT", "if (depth != faultSink - 1) STACKFAULT(depth + 1);");
            // Only the name is checked for the innermost entry, as the stack can run out at
            // another line of the routine than the recursive call. The entries further out are
            // waiting in that call, so their line is known.
            EXPECT_TRUE(calledBy.front().starts_with("CalledBy=STACKFAULT(")) << calledBy.front();
            EXPECT_EQ(calledBy[1], recursion);
            // The entry next to MAIN is a recursive call too: shortening the list must not lose
            // its outer end.
            EXPECT_EQ(calledBy[calledBy.size() - 2], recursion);
        }
    }
}

TEST(FaultE2E, ASecondFaultReplacesTheFirst) {
    const FaultSite site;
    EXPECT_EQ(site.fault("exception").exitCode, 5);
    EXPECT_NE(readBytesOf(site.errorFile()).find("Description=Injected_test_fault\r\n"),
              std::string::npos);
    EXPECT_EQ(site.fault("segv").exitCode, 5);
    const std::string text = readBytesOf(site.errorFile());
    EXPECT_NE(text.find("Description=Segmentation_fault\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Injected"), std::string::npos) << text;
    // First and last position agree only if there is a single header; a file that had been
    // appended to would have two.
    EXPECT_EQ(text.find("[Error]"), text.rfind("[Error]")) << text;
}

TEST(FaultE2E, AnErrorFileThatCannotBeCreatedIsReported) {
    const FaultSite site;
    fs::create_directory(site.errorFile());  // no file of that name for anyone, root included
    const Outcome outcome = site.fault("segv");
    EXPECT_EQ(outcome.exitCode, 5) << e2erun::shown(outcome);
    // The extra line comes between the trap's line and those of EXIT, and the exit code remains 5.
    EXPECT_EQ(linesFromTheFault(outcome),
              (Lines{"! Runtime error detected, see file " + site.reportedErrorFile(),
                     "! Unable to create error-log file", "! Operation failed!",
                     "+ Exiting at errorlevel 5"}))
        << e2erun::shown(outcome);
    EXPECT_TRUE(fs::is_directory(site.errorFile()));
    EXPECT_TRUE(fs::is_empty(site.errorFile()));
}

TEST(FaultE2E, TheTrapsStatusLinesReachTheLog) {
    const FaultSite site;
    const std::string log = (site.dir.path / "FAULT.LOG").string();
    const Outcome outcome = site.fault("exception", {"/F" + log});
    EXPECT_EQ(outcome.exitCode, 5) << e2erun::shown(outcome);
    const std::string text = readBytesOf(log);
    // A log line has its mark and the time before the text, as in "+ 12:34:56  Exiting at
    // errorlevel 5". The search starts at the two blanks after the time, so neither has to be
    // known.
    EXPECT_NE(text.find("  Runtime error detected, see file " + site.reportedErrorFile() + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Exiting at errorlevel 5\r\n"), std::string::npos) << text;
}

}  // namespace
