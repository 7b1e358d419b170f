/*
 * Feeds the text of small node files through the parser and the settings reader and checks either
 * the settings that come back or the exact words of the refusal. The text comes from string
 * literals, and the file's path serves only as a label for messages. Two further tests check the
 * names worked out from the settings: the lastcall file and the histories behind the web page.
 * Their tables hold just the varying assignments, and the loops put the required RELAYDEX_LINES in
 * front.
 */
#include "node/node_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// An empty result is a refusal, with its reason in error. The refusal test expects this path word
// for word in its messages, so the two change together.
std::optional<node::NodeSettings> read(const std::string& text, std::string& error) {
    return node::readNodeSettings(node::parseEnvironmentFile(text), "/etc/relaydex/bbs.conf",
                                  error);
}

// The message is the part after the common start, which the loop puts in front before comparing
// the whole text.
struct Refused {
    const char* text;
    const char* message;
};

TEST(NodeSettings, RefusesWhatCannotBeUsedNamingTheFile) {
    // Cases about other settings carry a valid RELAYDEX_LINES=1, so that the setting under test is
    // what gets refused. Seconds are plain decimals: "1." lacks digits after the point and "1e3"
    // has an exponent, so both fail. In the second InterMail case /TYPE:IM outranks MCM=x, which
    // would otherwise have supplied history names. The lone byte E4 before a line end is not valid
    // UTF-8, and lines count from 1.
    const Refused cases[] = {
        {"CONCORD=x\n", "names no lines (RELAYDEX_LINES)"},
        {"RELAYDEX_LINES='  '\n", "names no lines (RELAYDEX_LINES)"},
        {"RELAYDEX_LINES='1 x'\n", "names a line that is not 0 to 255: x"},
        {"RELAYDEX_LINES=256\n", "names a line that is not 0 to 255: 256"},
        {"RELAYDEX_LINES=1\nRELAYDEX_SETTLE_SECONDS=-1\n",
         "gives no number of seconds in RELAYDEX_SETTLE_SECONDS: -1"},
        {"RELAYDEX_LINES=1\nRELAYDEX_SETTLE_SECONDS=1.\n",
         "gives no number of seconds in RELAYDEX_SETTLE_SECONDS: 1."},
        {"RELAYDEX_LINES=1\nRELAYDEX_TIMEOUT_SECONDS=0\n",
         "gives no number of seconds above 0 in RELAYDEX_TIMEOUT_SECONDS: 0"},
        {"RELAYDEX_LINES=1\nRELAYDEX_RETRY_SECONDS=1e3\n",
         "gives no number of seconds in RELAYDEX_RETRY_SECONDS: 1e3"},
        {"RELAYDEX_LINES=1\nRELAYDEX_WEB_PAGE=/p.html\nRELAYDEX_WEB_CALLS=0\n",
         "gives no number of calls (1 to 99999) in RELAYDEX_WEB_CALLS: 0"},
        {"RELAYDEX_LINES=1\nRELAYDEX_WEB_PAGE=/p.html\nIM=C:\\\\IM\n",
         "sets RELAYDEX_WEB_PAGE without RELAYDEX_WEB_HISTORIES, which an InterMail or "
         "FrontDoor node (or /TYPE:) needs"},
        {"RELAYDEX_LINES=1\nRELAYDEX_WEB_PAGE=/p.html\nMCM=x\nRELAYDEX_SWITCHES=/TYPE:IM\n",
         "sets RELAYDEX_WEB_PAGE without RELAYDEX_WEB_HISTORIES, which an InterMail or "
         "FrontDoor node (or /TYPE:) needs"},
        {"RELAYDEX_LINES=1\nB=\xE4\n", "is not UTF-8 (line 2)"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(read(c.text, error).has_value());
        EXPECT_EQ(error, std::string("the node file /etc/relaydex/bbs.conf ") + c.message);
    }
}

TEST(NodeSettings, TakesLinesSwitchesAndTimes) {
    std::string error;
    const std::optional<node::NodeSettings> settings = read(
        "RELAYDEX_LINES=' 1  2\t017 '\nRELAYDEX_SWITCHES='/L0  /FC:\\LOG'\n"
        "RELAYDEX_SETTLE_SECONDS=0.25\nRELAYDEX_TIMEOUT_SECONDS=90\n",
        error);
    ASSERT_TRUE(settings.has_value()) << error;
    // Blanks and tabs both separate numbers, and 017 is decimal 17, not octal 15.
    EXPECT_EQ(settings->lines, (std::vector<int>{1, 2, 17}));
    EXPECT_EQ(settings->switches, (std::vector<std::string>{"/L0", "/FC:\\LOG"}));
    // 0.25 is exact in binary, so plain equality holds. The text is kept beside the value as it
    // was written.
    EXPECT_EQ(settings->settle.value, 0.25);
    EXPECT_EQ(settings->settle.text, "0.25");
    EXPECT_EQ(settings->timeout.value, 90);
    // The file sets no retry time, so this is the default.
    EXPECT_EQ(settings->retryDelay.text, "2");
    EXPECT_FALSE(settings->web.has_value());
}

TEST(NodeSettings, TheRunsGetEveryAssignmentAndTheLookupTheDrives) {
    std::string error;
    const std::optional<node::NodeSettings> settings = read(
        "RELAYDEX_LINES=1\nRELAYDEX_DRIVE_C=/srv/bbs\nRELAYDEX_DRIVE_d=/srv/d\n"
        "RELAYDEX_DRIVE_CD=/no\nTZ=Europe/Berlin\n",
        error);
    ASSERT_TRUE(settings.has_value()) << error;
    // Every assignment is passed on in file order, including the drives and names the settings
    // reader has no use for, such as TZ.
    EXPECT_EQ(settings->environment,
              (std::vector<std::string>{"RELAYDEX_LINES=1", "RELAYDEX_DRIVE_C=/srv/bbs",
                                        "RELAYDEX_DRIVE_d=/srv/d", "RELAYDEX_DRIVE_CD=/no",
                                        "TZ=Europe/Berlin"}));
    // Only a single letter after RELAYDEX_DRIVE_ makes a drive, in either case, so
    // RELAYDEX_DRIVE_CD is left out. The size is asserted because the next lines index into the
    // list.
    ASSERT_EQ(settings->drives.size(), 2u);
    EXPECT_EQ(settings->drives[0].name, "RELAYDEX_DRIVE_C");
    EXPECT_EQ(settings->drives[1].name, "RELAYDEX_DRIVE_d");
}

struct Lastcall {
    const char* text;
    const char* name;
};

TEST(NodeSettings, NamesTheLastcallFileAsTheConverterDoes) {
    // The directory is trimmed, put in upper case and joined to the file name with a backslash
    // unless it already ends in a separator: ' c:/Concord/ ' gives C:/CONCORD/LASTCALL.DAT. A /C
    // switch with a value replaces CONCORD, while a bare /C leaves it in force. With no directory,
    // or a blank one, the name is empty.
    const Lastcall cases[] = {
        {"CONCORD='C:\\concord'\n", "C:\\CONCORD\\LASTCALL.DAT"},
        {"CONCORD=' c:/Concord/ '\n", "C:/CONCORD/LASTCALL.DAT"},
        {"CONCORD=/nowhere\nRELAYDEX_SWITCHES='/c/srv/bbs/concord /L0'\n",
         "/SRV/BBS/CONCORD\\LASTCALL.DAT"},
        {"CONCORD=x\nRELAYDEX_SWITCHES=/C\n", "X\\LASTCALL.DAT"},
        {"CONCORD='  '\n", ""},
        {"", ""},
    };
    for (const Lastcall& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<node::NodeSettings> settings =
            read(std::string("RELAYDEX_LINES=1\n") + c.text, error);
        ASSERT_TRUE(settings.has_value()) << error;
        EXPECT_EQ(node::lastcallName(*settings), c.name);
    }
}

struct Histories {
    const char* text;
    std::vector<std::string> names;
};

TEST(NodeSettings, FindsTheHistoriesOfThePageAsTheConverterNamesThem) {
    // MCM gives one history for each line number, and /SHH reduces that to MCMAIL1.INH for all of
    // them. A value after /M replaces the MCM directory, so /MD:\mc means D:\mc; with no MCM set,
    // the value names the ASCII list instead, which is LASTCALL.ASC by default. MCM wins when IM
    // is set too. RELAYDEX_WEB_HISTORIES is split at blanks.
    const Histories cases[] = {
        {"MCM='C:\\mcmail'\n", {"C:\\MCMAIL\\MCMAIL1.INH", "C:\\MCMAIL\\MCMAIL2.INH"}},
        {"MCM='C:\\mcmail'\nRELAYDEX_SWITCHES=/SHH\n", {"C:\\MCMAIL\\MCMAIL1.INH"}},
        {"MCM='C:\\mcmail'\nRELAYDEX_SWITCHES='/MD:\\mc'\n",
         {"D:\\MC\\MCMAIL1.INH", "D:\\MC\\MCMAIL2.INH"}},
        {"MCM=x\nIM=y\n", {"X\\MCMAIL1.INH", "X\\MCMAIL2.INH"}},
        {"", {"LASTCALL.ASC"}},
        {"RELAYDEX_SWITCHES=/Mcallers.asc\n", {"CALLERS.ASC"}},
        {"FD=x\nRELAYDEX_WEB_HISTORIES='C:\\FD\\INBOUND.HIS  C:\\FD\\INB2.HIS'\n",
         {"C:\\FD\\INBOUND.HIS", "C:\\FD\\INB2.HIS"}},
    };
    for (const Histories& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<node::NodeSettings> settings = read(
            std::string("RELAYDEX_LINES='1 2 1'\nRELAYDEX_WEB_PAGE=/var/www/c.html\n") + c.text,
            error);
        ASSERT_TRUE(settings.has_value()) << error;
        ASSERT_TRUE(settings->web.has_value());
        EXPECT_EQ(settings->web->histories, c.names);
        EXPECT_EQ(settings->web->page, "/var/www/c.html");
        // Neither the count nor the title is set in these cases: the count falls back to 20 and
        // the title stays unset.
        EXPECT_EQ(settings->web->calls, 20);
        EXPECT_FALSE(settings->web->title.has_value());
    }
}

TEST(NodeSettings, TakesTheTitleAndCountOfThePage) {
    std::string error;
    const std::optional<node::NodeSettings> settings = read(
        "RELAYDEX_LINES=1\nRELAYDEX_WEB_PAGE=/w/c.html\nRELAYDEX_WEB_CALLS=50\n"
        "RELAYDEX_WEB_TITLE=\"Who called <the Board>\"\n",
        error);
    ASSERT_TRUE(settings.has_value()) << error;
    ASSERT_TRUE(settings->web.has_value());
    EXPECT_EQ(settings->web->calls, 50);
    // The double quotes are removed, and the angle brackets come back as written, so the setting
    // holds plain text and not HTML.
    EXPECT_EQ(settings->web->title, "Who called <the Board>");
}

}  // namespace
