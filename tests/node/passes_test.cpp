/*
 * Checks how a finished run is judged and how the history page is asked for, using literal strings
 * in place of real runs. An exit code and the captured output give a RunOutcome. The last /D
 * switch gives a display level, which then decides the status lines that are let through. The page
 * settings and a list of history files become an argument list.
 */
#include "node/passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/web_page.h"

namespace {

using node::RunOutcome;

struct Case {
    const char* what;
    int exitCode;
    std::string output;
    RunOutcome expected;
};

// Puts a status line in front, so the telling line is not the first one, and ends each text with
// LF. Cases that need CR LF or no line end spell out their output instead.
std::string lines(std::initializer_list<const char*> texts) {
    std::string out = "+ Using: Linux 6.1.0\n";
    for (const char* text : texts) out += std::string(text) + "\n";
    return out;
}

TEST(RunOutcome, ReadsWhatARunCameToFromItsCodeAndStatusLines) {
    // The exit code decides which lines count. A lock matters with code 4, but not with 5, which
    // is Failed, nor with 0, which is Converted. The skip line counts with code 0 and only at the
    // start of a line, so a caller's name that quotes it changes nothing.
    const Case cases[] = {
        {"converted", 0, lines({"+ Attempting to add entry to McMail's inbound history"}),
         RunOutcome::Converted},
        {"already in the history", 0, lines({"? Last call on line 1 already in history, skipped"}),
         RunOutcome::AlreadyInHistory},
        {"already in the history, CR LF", 0,
         "? Last call on line 12 already in history, skipped\r\n", RunOutcome::AlreadyInHistory},
        {"no call of the line yet", 4,
         lines({"? Could not find any call of line   3 in lastcall data file",
                "! Operation failed!", "+ Exiting at errorlevel 4"}),
         RunOutcome::NoCallYet},
        {"the history locked", 4,
         lines({"? Unable to open inbound history C:\\IM\\INBOUND.HIS, it's locked",
                "! Operation failed!"}),
         RunOutcome::Locked},
        {"the ASCII list locked", 4,
         lines({"? Unable to open ASCII lastcaller file LASTCALL.ASC it's locked"}),
         RunOutcome::Locked},
        {"the lastcall file locked, no line end", 4,
         "? Unable to open lastcall data file C:\\CONCORD\\LASTCALL.DAT, it's locked",
         RunOutcome::Locked},
        {"another failure", 4, lines({"? Could not find McMail's inbound history X"}),
         RunOutcome::Failed},
        {"a stopped run that mentions a lock", 5,
         lines({"? Unable to open userbase X, it's locked"}), RunOutcome::Failed},
        {"a lock mentioned in a run that succeeded", 0,
         lines({"? Unable to open infofile X, it's locked"}), RunOutcome::Converted},
        {"a skip line only quoted inside another", 0,
         lines({"+ Name  : ? Last call on line 1 already in history, skipped"}),
         RunOutcome::Converted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(node::outcomeOf(c.exitCode, c.output), c.expected);
    }
}

TEST(DisplayLevel, TheLastDSwitchAsTheConverterReadsItAndTheLinesItLetsThrough) {
    using Switches = std::vector<std::string>;
    EXPECT_EQ(node::askedDisplayLevel(Switches{}), std::nullopt);
    EXPECT_EQ(node::askedDisplayLevel(Switches{"/FC:\\LOG", "/d3"}), StatusLevel::Errors);
    // The last switch wins, so /D1 overrides the /D4 before it.
    EXPECT_EQ(node::askedDisplayLevel(Switches{"/D4", "/D1"}), StatusLevel::Infos);
    // A level out of range counts as no level asked for.
    EXPECT_EQ(node::askedDisplayLevel(Switches{"/D9"}), std::nullopt);
    // One line for each of the four prefixes and one without. The line without a prefix has no
    // level, so it passes even at None.
    const std::string output =
        "- Opening\n+ Last caller\n? Last call on line 1 already in history, skipped\n"
        "! Operation failed!\nno prefix\n";
    EXPECT_EQ(node::linesShownAt(output, StatusLevel::Errors), "! Operation failed!\nno prefix\n");
    EXPECT_EQ(node::linesShownAt(output, StatusLevel::None), "no prefix\n");
    EXPECT_EQ(node::linesShownAt(output, StatusLevel::Full), output);
    // A last line without a line end is kept as it is, with none added.
    EXPECT_EQ(node::linesShownAt("! no line end", StatusLevel::Errors), "! no line end");
}

TEST(WebPage, AsksRelaydexHistoryForAPageOfTheLastCalls) {
    node::WebPage web;
    web.page = "/var/www/c.html";
    web.calls = 7;
    // With no title set, --title is left out altogether instead of being passed empty.
    EXPECT_EQ(node::pageArguments(web, {"/a/MCMAIL1.INH"}),
              (std::vector<std::string>{"--html", "--last", "7", "/a/MCMAIL1.INH"}));
    web.title = "Our <board>";
    // The title stays one argument despite its blank and brackets, and the files come last in the
    // order given.
    EXPECT_EQ(node::pageArguments(web, {"/a/1.INH", "/a/2.INH"}),
              (std::vector<std::string>{"--html", "--title", "Our <board>", "--last", "7",
                                        "/a/1.INH", "/a/2.INH"}));
}

}  // namespace
