/*
 * Runs the conversion of the last call in LASTCALL.DAT into a mailer's inbound history and checks
 * the shown lines, the caller record and the files left behind. The conversion reads the lastcall
 * file, compares the chosen record with the info file of that line to see whether the call was
 * already added, looks the caller up in the user base, and then updates history and info file
 * together. Tests put their input files on the node before convert, and many stop the run at one
 * step to check that later files are untouched. Comparing descriptor counts shows that failing
 * paths close their files too.
 */
#include "run/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bbsdata/info_decode.h"
#include "bbsdata/userbase.h"
#include "converter_fixture.h"
#include "platform/files.h"
#include "run/run_settings.h"

using namespace bbsfix;
using namespace conversion_test;

namespace {

TEST(LastcallFile, LastRecordOfTheLineWins) {
    Converter c;
    LastcallCall first;
    first.name = "First Caller";
    LastcallCall otherLine;
    otherLine.name = "Other Line";
    otherLine.line = 2;
    LastcallCall last;
    // The blanks round the name are trimmed in the caller record, while rawRecord keeps the stored
    // bytes unchanged for the info file.
    last.name = "  Jane Roe ";
    last.city = "Shelbyville";
    // Stored in hundreds, so 144 becomes 14400 bps.
    last.speedHundreds = 144;
    last.age = 27;
    last.login = stampOf(kDay5Jan1997, 10, 0, 0);
    last.logout = stampOf(kDay5Jan1997, 10, 30, 0);
    last.security = 250;
    last.flags = 0x81;
    c.node.put("LASTCALL.DAT", recordsOf({first, otherLine, last}));

    c.convert();

    const CallerRecord& caller = c.caller();
    EXPECT_EQ(caller.userName, "Jane Roe");
    EXPECT_EQ(caller.city, "Shelbyville");
    EXPECT_EQ(caller.bps, 14400u);
    EXPECT_EQ(caller.line, 1);
    EXPECT_EQ(caller.age, 27);
    EXPECT_EQ(caller.loginTime, last.login);
    EXPECT_EQ(caller.logoutTime, last.logout);
    EXPECT_EQ(caller.securityLevel, 250);
    EXPECT_EQ(caller.callFlags, 0x81);
    EXPECT_EQ(caller.rawRecord, lastcallRecord(last));
}

TEST(LastcallFile, ReportsTheCallInNineLines) {
    Converter c;
    // Two records of 140 bytes give the 280 in the expected reading line.
    c.node.put("LASTCALL.DAT", recordsOf({LastcallCall{}, LastcallCall{}}));

    EXPECT_TRUE(c.convert());

    // The nine lines run from "Last caller" to "Length". From 09:05:00 to 09:47:30 is 42.5
    // minutes, and the half minute is dropped.
    const std::vector<std::string> expected = {
        "- Opening lastcall data file " + c.node.path("LASTCALL.DAT"),
        "- Reading 280 bytes from file",
        "- Closing lastcall data file",
        "+ Last caller on line 1 was:",
        "+   Name  : John Doe",
        "+   City  : Springfield",
        "+   Age   : 34",
        "+   Sec   : 100",
        "+   Bps   : 28800",
        "+   LogIn :  5-Jan-97, 09:05:00",
        "+   LogOut:  5-Jan-97, 09:47:30",
        "+   Length: 42 minute(s)",
        "- No infofile about last entry present",
    };
    const std::vector<std::string>& shown = c.node.t->shown;
    // Fatal on failure, because the range copy and the index below need at least one line beyond
    // the expected ones.
    ASSERT_GT(shown.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + long(expected.size())),
              expected);
    // Compared by its start alone, as a hexadecimal value follows the name.
    EXPECT_TRUE(shown[expected.size()].starts_with("+ Attempting to look up John Doe (0x"));
}

TEST(LastcallFile, SpeedAndLengthLines) {
    struct Row {
        const char* name;
        std::uint32_t speedHundreds;
        std::uint32_t login;
        std::uint32_t logout;
        const char* bpsLine;
        const char* logoutLine;
        const char* lengthLine;
    };
    for (const Row& row : {
             // Speed 0 is shown as Local, and 59 seconds count as 0 minutes because whole minutes
             // are shown.
             Row{"local login", 0, stampOf(kDay5Jan1997, 9, 0, 0), stampOf(kDay5Jan1997, 9, 0, 59),
                 "+   Bps   : Local", "+   LogOut:  5-Jan-97, 09:00:59", "+   Length: 0 minute(s)"},
             Row{"six-digit speed", 1152, stampOf(kDay5Jan1997, 9, 0, 0),
                 stampOf(kDay5Jan1997, 9, 10, 0), "+   Bps   : *****",
                 "+   LogOut:  5-Jan-97, 09:10:00", "+   Length: 10 minute(s)"},
             Row{"call over midnight", 999, stampOf(kDay5Jan1997, 23, 50, 0),
                 stampOf(kDay5Jan1997 + 1, 0, 10, 0), "+   Bps   : 99900",
                 "+   LogOut:  6-Jan-97, 00:10:00", "+   Length: 20 minute(s)"},
         }) {
        SCOPED_TRACE(row.name);
        Converter c;
        LastcallCall call;
        call.speedHundreds = row.speedHundreds;
        call.login = row.login;
        call.logout = row.logout;
        c.node.put("LASTCALL.DAT", lastcallRecord(call));

        c.convert();

        // The stored speed is not bound by the width of the display: the second row keeps 115200
        // here.
        EXPECT_EQ(c.caller().bps, row.speedHundreds * 100);
        EXPECT_TRUE(c.node.saw(row.bpsLine));
        EXPECT_TRUE(c.node.saw(row.logoutLine));
        EXPECT_TRUE(c.node.saw(row.lengthLine));
    }
}

TEST(LastcallFile, SizeLimitIsThirtyTwoThousandBytes) {
    // 228 whole records fill 31920 bytes; the rest is a partial record.
    LastcallCall earlier;
    earlier.name = "Earlier";
    // John Doe is the last of the 228 whole records, so he is found only if the search reaches the
    // end of them. The 80 filler bytes after him must be ignored.
    std::string full = recordsOf(std::vector<LastcallCall>(227, earlier)) + lastcallRecord({});
    full.resize(32000, 'z');
    struct Row {
        const char* name;
        std::string file;
        bool read;
    };
    // The limit itself is accepted and one byte more is refused unread. The 141-byte row shows
    // that a length that is no multiple of 140 is no error in itself.
    for (const Row& row :
         {Row{"exactly 32000 bytes", full, true}, Row{"32001 bytes", full + "z", false},
          Row{"141 bytes", lastcallRecord({}) + "z", true}}) {
        SCOPED_TRACE(row.name);
        Converter c;
        c.node.put("LASTCALL.DAT", row.file);

        const bool result = c.convert();

        const std::string path = c.node.path("LASTCALL.DAT");
        EXPECT_EQ(c.node.saw("- Reading " + std::to_string(row.file.size()) + " bytes from file"),
                  row.read);
        EXPECT_EQ(c.node.saw("? LastCall " + path + " is too big, skipped"), !row.read);
        // A refused file leaves the caller unset, and the conversion reports failure.
        EXPECT_EQ(c.caller().userName,
                  row.read ? std::optional<std::string>("John Doe") : std::nullopt);
        EXPECT_EQ(result, row.read);
        EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
    }
}

TEST(LastcallFile, FilesWithoutAUsableRecord) {
    LastcallCall badSignature;
    badSignature.signature = 0x03021A9F;
    LastcallCall otherLine;
    otherLine.line = 2;
    struct Row {
        const char* name;
        std::string file;
        const char* message;
    };
    const char* signatureMessage = "? LastCall ID does not fit this version of Relaydex, skipped";
    const char* noCallMessage = "? Could not find any call of line 1 in lastcall data file";
    // The signature is judged before any record is sought. Nothing at all or three bytes fail that
    // check, while 139 bytes pass it but hold no whole record, so they end in the message about
    // the missing call.
    for (const Row& row :
         {Row{"empty file", "", signatureMessage},
          Row{"three signature bytes", "\x9E\x1A\x02", signatureMessage},
          Row{"wrong signature", lastcallRecord(badSignature), signatureMessage},
          Row{"shorter than a record", lastcallRecord({}).substr(0, 139), noCallMessage},
          Row{"calls of another line only", lastcallRecord(otherLine), noCallMessage}}) {
        SCOPED_TRACE(row.name);
        Converter c;
        c.node.put("LASTCALL.DAT", row.file);

        EXPECT_FALSE(c.convert());

        EXPECT_EQ(c.node.t->shown.back(), row.message);
        EXPECT_FALSE(c.caller().userName.has_value());
        // The run must stop before it turns to the info file and the user base.
        EXPECT_FALSE(c.node.sawStarting("- No infofile"));
        EXPECT_FALSE(c.node.sawStarting("+ Attempting to look up"));
        EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
    }
}

TEST(LastcallFile, SignatureOfLaterRecordsIsNotChecked) {
    Converter c;
    LastcallCall second;
    second.signature = 0;
    second.name = "Second";
    c.node.put("LASTCALL.DAT", recordsOf({LastcallCall{}, second}));

    c.convert();

    EXPECT_EQ(c.caller().userName, "Second");
}

TEST(LastcallFile, LengthBytesNeverReachPastTheirArea) {
    Converter c;
    LastcallCall call;
    call.name = std::string(35, 'N');
    // The length byte claims 200 characters for a name area of 35. The name must stop at its 35
    // letters, neither running into the city nor picking up SPILL.
    call.nameLength = 200;
    call.secondText = "SPILL";
    c.node.put("LASTCALL.DAT", lastcallRecord(call));

    c.convert();

    EXPECT_EQ(c.caller().userName, std::string(35, 'N'));
    EXPECT_EQ(c.caller().city, "Springfield");
}

TEST(LastcallFile, MissingFileIsReported) {
    Converter c;

    EXPECT_FALSE(c.convert());

    // The whole list is compared, so no "Opening" line may come before the complaint.
    EXPECT_EQ(c.node.t->shown, std::vector<std::string>{"? Unable to locate lastcall data file " +
                                                        c.node.path("LASTCALL.DAT")});
}

TEST(LastcallFile, FilesHeldElsewhereAreReportedAsLocked) {
    {
        SCOPED_TRACE("lastcall file");
        Converter c;
        // The file exists but cannot be opened, which must give a message different from that for
        // a missing file.
        putUnopenable(c.node.dir.file("LASTCALL.DAT"));

        EXPECT_FALSE(c.convert());

        EXPECT_EQ(c.node.t->shown.back(), "? Unable to open lastcall data file " +
                                              c.node.path("LASTCALL.DAT") + ", it's locked");
        EXPECT_FALSE(c.caller().userName.has_value());
        EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
    }
}

TEST(LastcallFile, ShortReadsAndWritesEndTheRunWithEveryFileClosed) {
    LastcallCall older;
    // A day older than the call in the lastcall file, so the compare finds a new call and the run
    // goes on to the writing step.
    older.login = stampOf(kDay5Jan1997 - 1, 8, 0, 0);
    LastcallCall otherLine;
    otherLine.line = 2;
    struct Row {
        const char* name;
        const char* startsAt;  // the limit applies once this line is shown; nullptr: at once
        // Chooses the side that is capped, so that the other kind of transfer cannot be what
        // fails.
        bool limitsWrites;
        const char* transfer;  // the line before the error
        const char* error;
        const char* notReached;
        bool historyWritten;
    };
    for (const Row& row : {
             Row{"lastcall file cut short", nullptr, false, "- Reading 280 bytes from file",
                 "! Error reading file, exiting...", "- Closing lastcall data file", false},
             Row{"info file cut short",
                 "- Found infofile about last entry to inbound history, checking", false,
                 "- Reading 140 bytes from file", "! Error reading file, exiting...",
                 "- Closing lastuser infofile", false},
             // Written before the entry: a failure leaves the history alone.
             Row{"info file write cut short", "- Closing Concord's userbase", true,
                 "- Writing 140 bytes to file", "! Error writing to file, exiting...",
                 "- Closing infofile", false},
         }) {
        SCOPED_TRACE(row.name);
        Converter c;
        // The first record is of another line, so the file is 280 bytes long while John Doe's call
        // is still the one chosen.
        c.node.put("LASTCALL.DAT", recordsOf({otherLine, LastcallCall{}}));
        c.node.put("RELAYDEX.001", lastcallRecord(older));
        // 100 bytes is less than one 140-byte record, so the next transfer of that kind comes up
        // short.
        const auto limit = [&row, &c] {
            if (row.limitsWrites) {
                c.node.run().io.maxBytesPerWrite = 100;
            } else {
                c.node.run().io.maxBytesPerRead = 100;
            }
        };
        if (row.startsAt == nullptr) {
            limit();
        } else {
            // Delayed until that line is shown; a cap set at the start would already cut the
            // lastcall file short and hide the step under test.
            c.node.onLine(row.startsAt, limit);
        }

        // A short transfer ends the run with exit code 5 instead of making convert return false.
        EXPECT_EQ(exitCodeOf([&] { c.convert(); }), 5);

        EXPECT_EQ(c.node.shownAfter(row.transfer), row.error);
        EXPECT_FALSE(c.node.saw(row.notReached));
        EXPECT_EQ(c.history().size(), row.historyWritten ? kMcMailEntryBytes : 0u);
        if (!row.limitsWrites) {
            EXPECT_EQ(c.infoFile(), lastcallRecord(older));
        }
        EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
    }
}

TEST(InfoFile, CallIsAddedThenStoredInTheInfoFile) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));

    EXPECT_TRUE(c.convert());

    EXPECT_EQ(c.history().size(), kMcMailEntryBytes);
    EXPECT_EQ(c.infoFile(), lastcallRecord({}));
    // The count comes from John Doe's entry in the fixture's user data, which shows that the
    // lookup filled in the caller.
    EXPECT_EQ(c.caller().downloadCount, 6);
    const std::vector<std::string>& shown = c.node.t->shown;
    // Guards the step back of three lines from the end below.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(shown.end() - 3, shown.end()),
              (std::vector<std::string>{"+ Creating lastuser infofile",
                                        "- Writing 140 bytes to file", "- Closing infofile"}));
    EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
}

TEST(InfoFile, SecondRunForTheSameCallAddsNothing) {
    Converter first;
    first.node.put("LASTCALL.DAT", lastcallRecord({}));
    // This run leaves the history entry and the info file that the second run has to recognise.
    ASSERT_TRUE(first.convert());
    // The user base is gone: any attempt to read it would fail the run.
    std::filesystem::remove(first.node.dir.file("USERINFO.IDX"));
    // A new run over the same directory starts with no shown lines, but it lacks the settings made
    // by the Converter constructor, so those are set again.
    first.node.t = makeTestRun();
    first.node.run().settings.concordPath = first.node.dir.prefix();
    first.node.run().settings.mailerType = MailerType::McMail;

    // A call that was already added counts as success, not as a failure.
    EXPECT_TRUE(first.convert());

    EXPECT_TRUE(first.node.saw("- Found infofile about last entry to inbound history, checking"));
    EXPECT_TRUE(first.node.saw("- Reading 140 bytes from file"));
    EXPECT_TRUE(first.node.saw("- Closing lastuser infofile"));
    EXPECT_EQ(first.node.t->shown.back(), "? Last call on line 1 already in history, skipped");
    EXPECT_FALSE(first.node.sawStarting("+ Attempting to look up"));
    // Still the size of one entry, so nothing was appended.
    EXPECT_EQ(first.history().size(), kMcMailEntryBytes);
    EXPECT_EQ(openDescriptors(), first.descriptorsBefore);
}

TEST(InfoFile, TrailingBlanksAreDisregardedInTheCompare) {
    Converter c;
    LastcallCall call;
    call.flags = ' ';  // the record ends in a blank
    c.node.put("LASTCALL.DAT", lastcallRecord(call));
    // Drops that final blank, so 139 bytes are compared with 140 and must still count as equal.
    c.node.put("RELAYDEX.001", lastcallRecord(call).substr(0, 139));

    EXPECT_TRUE(c.convert());

    EXPECT_TRUE(c.node.saw("- Reading 139 bytes from file"));
    EXPECT_EQ(c.node.t->shown.back(), "? Last call on line 1 already in history, skipped");
    // The info file was planted by the test rather than left by a run, so a skipped call means an
    // empty history.
    EXPECT_EQ(c.history().size(), 0u);
}

TEST(InfoFile, OversizedInfoFileIsReplacedByTheRecord) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    // One byte longer than a record. Its first 140 bytes match the call, yet the file is refused
    // on its size, so the call is added and the file replaced.
    c.node.put("RELAYDEX.001", lastcallRecord({}) + "x");

    EXPECT_TRUE(c.convert());

    EXPECT_TRUE(
        c.node.saw("? Infofile " + c.node.path("RELAYDEX.001") + " is not from Relaydex, skipped"));
    EXPECT_EQ(c.history().size(), kMcMailEntryBytes);
    EXPECT_EQ(c.infoFile(), lastcallRecord({}));
    EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
}

TEST(InfoFile, FailedWriterLeavesTheInfoFileAlone) {
    LastcallCall older;
    older.login = stampOf(kDay5Jan1997 - 1, 8, 0, 0);
    struct Row {
        const char* name;
        MailerType mailerType;
        bool historyPresent;
    };
    // Both rows get through the user base and fail at the history: one has no history file, the
    // other no mailer type to choose a writer by.
    for (const Row& row : {Row{"McMail history missing", MailerType::McMail, false},
                           Row{"no mailer type", MailerType::Unknown, true}}) {
        SCOPED_TRACE(row.name);
        Converter c;
        c.node.run().settings.mailerType = row.mailerType;
        if (!row.historyPresent) std::filesystem::remove(c.node.dir.file("MCMAIL1.INH"));
        c.node.put("LASTCALL.DAT", lastcallRecord({}));
        c.node.put("RELAYDEX.001", lastcallRecord(older));

        EXPECT_FALSE(c.convert());

        EXPECT_TRUE(c.node.saw("+ Got information about John Doe from userbase"));
        EXPECT_FALSE(c.node.saw("+ Creating lastuser infofile"));
        // The older record must stay, as the new one would make the next run skip a call that
        // never reached the history.
        EXPECT_EQ(c.infoFile(), lastcallRecord(older));
        EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
    }
}

TEST(InfoFile, CallerMissingFromTheUserBaseIsNotAdded) {
    Converter c;
    LastcallCall call;
    // The fixture's user base has no such name, so the run ends after searching the index.
    call.name = "Unknown Caller";
    c.node.put("LASTCALL.DAT", lastcallRecord(call));

    EXPECT_FALSE(c.convert());

    EXPECT_EQ(c.node.t->shown.back(), "- Closing userbase index");
    EXPECT_EQ(c.history().size(), 0u);
    // Without an info file the call is not marked as added, so a later run can try it again.
    EXPECT_FALSE(c.hasInfoFile());
}

TEST(InfoFile, NameCarriesTheLineInThreeDigits) {
    struct Row {
        int line;
        const char* infoName;
        const char* firstLine;
    };
    for (const Row& row : {Row{0, "RELAYDEX.000", "+ Last caller on line 0 was:"},
                           Row{7, "RELAYDEX.007", "+ Last caller on line 7 was:"},
                           Row{255, "RELAYDEX.255", "+ Last caller on line 255 was:"}}) {
        SCOPED_TRACE(row.infoName);
        Converter c;
        LastcallCall call;
        call.line = row.line;
        c.node.put("LASTCALL.DAT", lastcallRecord(call));

        // The number passed must match the line in the record, or no call would be found. The
        // history path is the same for the three rows; the line decides the info file's name,
        // padded with zeros as in 007.
        EXPECT_TRUE(c.convert(row.line));

        EXPECT_TRUE(c.node.saw(row.firstLine));
        EXPECT_EQ(c.infoFile(row.infoName), lastcallRecord(call));
    }
}

TEST(InfoFile, InfoFileThatCannotTakeItsNameFailsBeforeTheAdd) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    // A directory under that name cannot be replaced by a file, so the info file cannot be put in
    // place.
    std::filesystem::create_directory(c.node.dir.file("RELAYDEX.001"));

    EXPECT_FALSE(c.convert());

    EXPECT_EQ(c.node.t->shown.back(),
              "? Unable to create infofile " + c.node.path("RELAYDEX.001") + ", it's locked");
    // Had the entry gone in first, the call would be in the history with no info file to show it,
    // and the next run would add it again.
    EXPECT_EQ(c.history(), "");
    EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
}

TEST(InfoFile, ItIsCommittedTheMomentTheEntryIsIn) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    // The first status line after the entry already finds the info file in place.
    bool checked = false;
    // The callback looks at both files in the middle of the conversion, while convert is still
    // running.
    c.node.onLine("- Closing McMail's inbound history", [&] {
        checked = true;
        EXPECT_EQ(c.history().size(), kMcMailEntryBytes);
        EXPECT_EQ(c.infoFile(), lastcallRecord({}));
    });
    EXPECT_TRUE(c.convert());
    // Proves that the callback ran; otherwise its expectations could be passed over unnoticed.
    EXPECT_TRUE(checked);
    // Nothing but the two files: no temporary file is left.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(c.node.dir.path)) {
        files += entry.path().filename().string().starts_with("RDX") ? 1 : 0;
    }
    EXPECT_EQ(files, 0u);
}

}  // namespace

namespace {

TEST(InfoDecode, InfoFileWrittenByTheConverterReadsBack) {
    Node node;
    node.run().settings.mailerType = MailerType::McMail;
    node.put("USERINFO.IDX", indexOf({nameKey("John Doe")}));
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 6, 2048}}));
    node.put("MCMAIL3.INH", "");
    LastcallCall call;
    call.line = 3;
    call.city = "Ottawa";
    node.put("LASTCALL.DAT", lastcallRecord(call));
    // Fatal on failure, since the info file decoded below is written by this call.
    ASSERT_TRUE(
        CONC2MAILE(node.run(), node.path("LASTCALL.DAT"), node.path("MCMAIL3.INH"), 3, "", 0));
    const std::string info = readBytesOf(node.dir.file("RELAYDEX.003"));
    const auto entry = history::decodeInfoRecord(info);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "John Doe");
    EXPECT_EQ(entry->city, "Ottawa");
    EXPECT_EQ(entry->line, 3);
    EXPECT_EQ(entry->bps, 28800u);
    // The 42 minutes come from the fixture's default times, 09:05:00 to 09:47:30, as the call
    // changes the line and the city alone.
    EXPECT_EQ(entry->minutesOnline, 42u);
    EXPECT_EQ(entry->flags, "D-R-----");
}

}  // namespace
