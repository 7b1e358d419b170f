/*
 * Checks ADDTOASCHI, which adds one caller line to a text list and trims the oldest lines once a
 * maximum is reached. A typical test writes a list to disk, calls add(), then compares the bytes
 * of the file and the status lines shown on the way. Sizes in those status lines follow from a
 * header of 159 bytes and entries of 81 bytes, line ends included. Failures are set up beforehand
 * through limits in run().io and obstacles on disk, or midway through whenShown(), which acts when
 * a given status line appears. Limits in run().io last until it is replaced by a fresh FileIo.
 */
#include "mailer/ascii_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mailer_fixtures.h"
#include "platform/keyboard.h"

namespace mailer_test {
namespace {

// Two lines of 76 and 79 characters, each with CR LF, so 78 + 81 = 159 bytes. The byte counts
// expected in the status lines build on this length: a change of header text moves them all.
const std::string kHeader =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags\r\n"
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------\r\n";

// An old entry line of 79 characters with CR LF, told apart by its number.
std::string oldEntry(int number) {
    // "old entry 0001" takes 14 characters and the closing NUL, so four digits fit; snprintf would
    // cut a number of six digits or more.
    char text[16];
    std::snprintf(text, sizeof text, "old entry %04d", number);
    return padded(text, 79) + "\r\n";
}

// Both ends are included: oldEntries(2, 5) gives four lines, 324 bytes. A start above the end
// gives an empty text.
std::string oldEntries(int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i) lines += oldEntry(i);
    return lines;
}

// The line remoteCall() gives, column by column.
const std::string kRemoteLine = std::string(" 5 ") + "OnL@" + "100   " + "Harald Brenner   " +
                                " (" + "34" + ") " + "Leipzig         " + " " + "14:07" + " " +
                                "  42" + " " + "  150k" + " " + "D-R-----";

// Keeps the maximum at 5 unless a test sets its own. Before adding, the list must shrink to one
// less than the maximum, so entries - maximum + 1 lines go, and none if that is below 1: with 5
// entries one goes, with 4 none.
class AsciiList : public MailerTest {
  protected:
    void SetUp() override { maxEntries = 5; }

    // The name handed to the program and expected back in its status lines. Checks on disk go
    // through native() instead, as in listBytes().
    std::string list() const { return name("LASTCALL.ASC"); }
    std::string listBytes() const { return readBytesOf(native("LASTCALL.ASC")); }
    // Returns the result of ADDTOASCHI unchanged, so a test can expect failure as well as success.
    // The maximum is not passed here; it comes from the fixture's maxEntries.
    bool add(const CallerRecord& caller = remoteCall(), bool userDefined = false) {
        return ADDTOASCHI(run(), caller, target(list(), 2), userDefined);
    }
    // Gives the matching lines in the order they were shown, so a test can check one kind of step
    // without spelling out the whole run. Lines from earlier calls count too unless the shown
    // lines were cleared.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : shown()) {
            if (line.starts_with(prefix)) found.push_back(line);
        }
        return found;
    }
};

// Header and entry go out together as 159 + 81 = 240 bytes. Two separate writes would show two "-
// Writing" lines and could leave a header without an entry between them.
TEST_F(AsciiList, NewFileGetsHeaderAndEntryInOneWrite) {
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + kRemoteLine + "\r\n");
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to ASCII lastcaller file",
                           "- Creating ASCII lastcaller file " + list(),
                           "- Writing 240 bytes to file",
                           "- Closing ASCII lastcaller file",
                       }));
}

// Pins the width of each column: day 3, kind of call 4, security level 6, name 17, age 6, city 16,
// then time, minutes, amount and flags with single spaces before them. User-defined entries have
// no kind and no age: a 0 fills the first 10 characters after the day, and the name gets 23.
TEST_F(AsciiList, EntryLayoutsColumnByColumn) {
    struct Row {
        const char* what;
        CallerRecord caller;
        bool userDefined;
        std::string line;
    };
    // A bps of 0 turns "OnL@" into "Loc@". Login at 14:05 and logout at 14:47 give 42 minutes, and
    // flags of 0 give eight dashes.
    CallerRecord local = remoteCall();
    local.bps = 0;
    local.loginTime = stampOf(1996, 3, 7, 14, 5, 0);
    local.logoutTime = stampOf(1996, 3, 7, 14, 47, 0);
    local.callFlags = 0;

    // Pushes columns to their limits. A name of 25 characters is cut to 15 plus "..", a city to 14
    // plus "..", and an age of 100 shows as "**" since the column holds two digits. From 23:50 to
    // 00:10 the next day counts as 20 minutes, not a negative number. 97657 KB is 95.4 MB and
    // shows as "95M"; flags of 255 show all eight letters.
    CallerRecord long_texts = remoteCall();
    long_texts.userName = "Friedrich Wilhelm Mueller";
    long_texts.city = "Wolfratshausen-Nord";
    long_texts.age = 100;
    long_texts.securityLevel = 65535;
    long_texts.loginTime = stampOf(1996, 3, 23, 23, 50, 0);
    long_texts.logoutTime = stampOf(1996, 3, 24, 0, 10, 0);
    long_texts.downloadKilobytes = 97657;  // 100000768 bytes: megabytes
    long_texts.callFlags = 255;

    const Row rows[] = {
        {"remote call", remoteCall(), false, kRemoteLine},
        {"local call of the example", local, false,
         std::string(" 7 ") + "Loc@" + "100   " + "Harald Brenner   " + " (34) " +
             "Leipzig         " + " " + "14:05" + " " + "  42" + " " + "  150k" + " " + "--------"},
        {"long texts, age of three digits, over midnight", long_texts, false,
         std::string("23 ") + "OnL@" + "65535 " + "Friedrich Wilhe.." + " (**) " +
             "Wolfratshausen.." + " " + "23:50" + " " + "  20" + " " + "   95M" + " " + "DURWYNQC"},
        {"user-defined",
         userDefinedCall("Sysop Notice", "Maintenance", stampOf(1996, 3, 5, 14, 7, 9)), true,
         std::string(" 5 ") + "0         " + "Sysop Notice           " + "Maintenance     " + " " +
             "14:07" + " " + "   0" + " " + "    0B" + " " + "--------"},
        {"user-defined with long name", userDefinedCall(std::string(30, 'n'), "", 0), true,
         std::string(" 1 ") + "0         " + std::string(21, 'n') + ".." + std::string(16, ' ') +
             " " + "00:00" + " " + "   0" + " " + "    0B" + " " + "--------"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Checks the table itself: a miscounted blank in an expected line stops here instead of
        // looking like a layout error of the program.
        ASSERT_EQ(row.line.size(), 79u);
        // Without this the second row would be appended to the first row's list, and the
        // comparison with a header and a single entry would fail.
        platform::deleteFile(platform::NameResolver{}, list());
        ASSERT_TRUE(add(row.caller, row.userDefined));
        EXPECT_EQ(listBytes(), kHeader + row.line + "\r\n");
    }
}

// Four entries under a maximum of 5 leave room for one more, so 4 - 5 + 1 = 0 lines go and the
// file is opened just once. Its size is 159 + 4 * 81 = 483 bytes.
TEST_F(AsciiList, AppendsBelowTheMaximum) {
    const std::string existing = kHeader + oldEntries(1, 4);
    writeBytes(native("LASTCALL.ASC"), existing);
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), existing + kRemoteLine + "\r\n");
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to ASCII lastcaller file",
                           "- Opening ASCII lastcaller file " + list(),
                           "- ASCII lastcaller file opened, file size is 483",
                           "+ Counting entries in existing ASCII lastcaller file",
                           "- Reading 483 bytes from file",
                           "+ Counted 4 line(s), deleting 0 line(s)",
                           "- Writing 81 bytes to file",
                           "- Closing ASCII lastcaller file",
                       }));
}

// The first two lines count as header whatever they say, and a trim puts the current header in
// their place. The old file has 33 + 5 * 81 = 438 bytes; the copy has 159 + 4 * 81 = 483, larger
// than the old one although an entry is gone.
TEST_F(AsciiList, FullListLosesItsOldestEntryAndGetsAFreshHeader) {
    const std::string staleHeader = "old first line\r\nold second line\r\n";
    writeBytes(native("LASTCALL.ASC"), staleHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    // Status lines name the temporary file in the list's directory with a backslash, so the
    // expected text is built by hand rather than with native().
    const std::string temp = dir.path.string() + "\\RELAYDEX.$$$";
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    // The file is read twice: once to count, since the number of lines to drop must be known
    // first, and once to copy. After the rename the status lines run through opening and appending
    // again, now with the size of the trimmed list.
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to ASCII lastcaller file",
                           "- Opening ASCII lastcaller file " + list(),
                           "- ASCII lastcaller file opened, file size is 438",
                           "+ Counting entries in existing ASCII lastcaller file",
                           "- Reading 438 bytes from file",
                           "+ Counted 5 line(s), deleting 1 line(s)",
                           "- Creating temporary ASCII lastcaller file " + temp,
                           "- Reading 438 bytes from file",
                           "- Writing 483 bytes to file",
                           "- Closing ASCII lastcaller file",
                           "- Closing temporary ASCII lastcaller file",
                           "- Deleting ASCII lastcaller file",
                           "- Renaming temporary ASCII lastcaller file to ASCII lastcaller file",
                           "- Opening ASCII lastcaller file " + list(),
                           "- ASCII lastcaller file opened, file size is 483",
                           "- Writing 81 bytes to file",
                           "- Closing ASCII lastcaller file",
                       }));
}

// With 10 entries and a maximum of 3, 10 - 3 + 1 = 8 lines go at once, leaving entries 9 and 10
// plus the new one. Dropping one line per call would keep a list too long for good.
TEST_F(AsciiList, LoweredMaximumDropsEverySurplusEntryInOneCall) {
    maxEntries = 3;
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 10));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(9, 10) + kRemoteLine + "\r\n");
    EXPECT_EQ(linesStartingWith("+ Counted"),
              (std::vector<std::string>{"+ Counted 10 line(s), deleting 8 line(s)"}));
}

// The smallest maximum tried here: 1 - 1 + 1 = 1 line goes, so the copy holds just the header
// before the new entry joins it. The third call shows that this can be repeated.
TEST_F(AsciiList, MaximumOfOneKeepsOnlyTheNewestEntry) {
    maxEntries = 1;
    CallerRecord second = remoteCall();
    second.userName = "Second Caller";
    ASSERT_TRUE(add());
    ASSERT_TRUE(add(second));
    const std::string bytes = listBytes();
    ASSERT_EQ(bytes.size(), kHeader.size() + 81);
    EXPECT_EQ(bytes.substr(0, kHeader.size()), kHeader);
    // The name starts after day, kind of call and security level, 3 + 4 + 6 = 13 characters into
    // the entry.
    EXPECT_EQ(bytes.substr(kHeader.size() + 13, 17), padded("Second Caller", 17));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + kRemoteLine + "\r\n");
}

// The two header lines are taken off the number of lines found, but the count stops at 0: a file
// of one line has 0 entries, not -1. Appending leaves an existing file as it stands and does not
// supply a missing header.
TEST_F(AsciiList, ShortExistingFilesCountNoEntries) {
    struct Row {
        const char* what;
        std::string content;
    };
    const Row rows[] = {
        {"empty file: no header is added", ""},
        {"one line", "just one line\r\n"},
        {"two lines", "first\r\nsecond\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(native("LASTCALL.ASC"), row.content);
        // Drops the lines of the row before, whose "+ Counted" line would otherwise be found as
        // well.
        t->shown.clear();
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), row.content + kRemoteLine + "\r\n");
        EXPECT_EQ(linesStartingWith("+ Counted"),
                  (std::vector<std::string>{"+ Counted 0 line(s), deleting 0 line(s)"}));
    }
}

// Text after the last CR LF is not a line, so it is not counted: both blocks start with 2 entries.
// Appending writes straight behind it, while a trim copies whole lines only.
TEST_F(AsciiList, TailWithoutLineEnd) {
    const std::string existing = kHeader + oldEntries(1, 2) + "unfinished";
    {
        SCOPED_TRACE("not trimmed: the entry follows the tail on its line");
        maxEntries = 3;
        writeBytes(native("LASTCALL.ASC"), existing);
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), existing + kRemoteLine + "\r\n");
        EXPECT_EQ(linesStartingWith("+ Counted"),
                  (std::vector<std::string>{"+ Counted 2 line(s), deleting 0 line(s)"}));
    }
    {
        SCOPED_TRACE("trimmed: the tail is dropped");
        // Now 2 - 2 + 1 = 1 line has to go, which forces the copy.
        maxEntries = 2;
        writeBytes(native("LASTCALL.ASC"), existing);
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), kHeader + oldEntry(2) + kRemoteLine + "\r\n");
    }
}

// The first piece holds the header and 393 entries, 31992 bytes, with 8 bytes of the next line
// pending, so the next read asks for 31992. That piece completes 395 entries and leaves 5 bytes
// pending; the last 17167 bytes make up the remaining 212 entries.
TEST_F(AsciiList, LargeFileIsReadAndCopiedInPiecesOfAtMost32000Bytes) {
    maxEntries = 1000;
    const std::string existing = kHeader + oldEntries(1, 1000);  // 81159 bytes
    writeBytes(native("LASTCALL.ASC"), existing);
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 1000) + kRemoteLine + "\r\n");
    // Each piece tops the pending part of a line up to 32000 bytes.
    const std::vector<std::string> onePass = {
        "- Reading 32000 bytes from file",
        "- Reading 31992 bytes from file",
        "- Reading 17167 bytes from file",
    };
    // Counting and copying must cut the file into the same pieces, so the expected reads are
    // simply doubled.
    std::vector<std::string> bothPasses = onePass;
    bothPasses.insert(bothPasses.end(), onePass.begin(), onePass.end());
    EXPECT_EQ(linesStartingWith("- Reading"), bothPasses);
    // Output is packed into blocks of whole lines, independent of the pieces read. The first block
    // is the new header and entries 2 to 394, 159 + 393 * 81 = 31992 bytes; then come 395 entries
    // with 31995 bytes and 211 with 17091. The entry itself is the last 81.
    EXPECT_EQ(linesStartingWith("- Writing"), (std::vector<std::string>{
                                                  "- Writing 31992 bytes to file",
                                                  "- Writing 31995 bytes to file",
                                                  "- Writing 17091 bytes to file",
                                                  "- Writing 81 bytes to file",
                                              }));
}

// Only CR directly followed by LF ends a line, and the maximum of 5 keeps these lists from being
// trimmed, so the old bytes must survive unchanged in front of the new entry.
TEST_F(AsciiList, OddBytesInAnExistingList) {
    struct Row {
        const char* what;
        std::string content;
        int entries;
    };
    // The NUL row needs the explicit length 8, as a plain literal would end at its first NUL. In
    // the split row, 159 + 31840 = 31999 bytes come before the CR, which is thus byte 32000, and
    // the LF arrives with the next piece. The last two rows fill the 32000 bytes exactly, which is
    // still allowed.
    const Row rows[] = {
        {"lone CR and LF end no line", kHeader + "a\rb\nc\r\n" + "d\n\re\r\n", 2},
        {"NUL bytes inside lines", kHeader + std::string("x\0y\r\n\0\r\n", 8), 2},
        {"CR and LF split between two pieces",
         kHeader + std::string(31840, 'y') + "\r\n" + oldEntry(1), 2},
        {"32000 bytes without any line end", std::string(32000, '\xB0'), 0},
        {"a line of 31998 bytes fits with its CR LF", std::string(31998, 'z') + "\r\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(native("LASTCALL.ASC"), row.content);
        t->shown.clear();
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), row.content + kRemoteLine + "\r\n");
        EXPECT_EQ(linesStartingWith("+ Counted"),
                  (std::vector<std::string>{"+ Counted " + std::to_string(row.entries) +
                                            " line(s), deleting 0 line(s)"}));
    }
}

// A read that returns fewer bytes than asked for must end the call, since going on would count or
// copy part of a list. The rows hit the first and a later piece in both passes; equal entries and
// maximum force the copying pass.
TEST_F(AsciiList, ShortReadInEitherPassLeavesTheListUnchanged) {
    struct Row {
        const char* what;
        int entries;
        int maxEntries;
        // The blank at the end of the prefix keeps it from matching a longer number.
        const char* readBefore;  // the status line of the read that comes up short
        int occurrence;
        bool trimming;
    };
    const Row rows[] = {
        {"counting, the only piece", 5, 6, "- Reading 564 ", 1, false},
        {"counting, a later piece", 1000, 1001, "- Reading 31992 ", 1, false},
        {"copying, the only piece", 5, 5, "- Reading 564 ", 2, true},
        {"copying, a later piece after a block went out", 1000, 1000, "- Reading 17167 ", 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        maxEntries = row.maxEntries;
        const std::string existing = kHeader + oldEntries(1, row.entries);
        writeBytes(native("LASTCALL.ASC"), existing);
        t->shown.clear();
        // The limit takes hold when the status line appears, just before the read it announces, so
        // the reads before it are complete. An occurrence of 2 skips the counting pass, which
        // shows the same line first.
        whenShown(
            row.readBefore, [this] { run().io.maxBytesPerRead = 100; }, row.occurrence);
        // Compared after the failure to see that the list and the temporary file are both closed.
        const std::size_t handlesBefore = openHandleCount();
        EXPECT_FALSE(add());
        // Otherwise the limit of 100 bytes would carry over into the next row and break its first
        // read.
        run().io = platform::FileIo{};
        EXPECT_EQ(openHandleCount(), handlesBefore);
        EXPECT_EQ(listBytes(), existing);
        EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
        std::vector<std::string> tail = {"? Error reading ASCII lastcaller file",
                                         "- Closing ASCII lastcaller file"};
        if (row.trimming) {
            tail.push_back("- Closing temporary ASCII lastcaller file");
            tail.push_back("- Deleting temporary ASCII lastcaller file");
        }
        // Guards the arithmetic below, which steps back over the tail and one more line. That line
        // must be the announced read, which shows that the failure came at the intended place.
        ASSERT_GT(shown().size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(shown().end() - tail.size(), shown().end()), tail);
        EXPECT_TRUE(shown()[shown().size() - tail.size() - 1].starts_with(row.readBefore));
    }
}

// The copy is the sole trimmed list at this point, so it is kept rather than deleted. It already
// holds the new entry although no line about writing 81 bytes has appeared after the rename: the
// entry has to go into the copy before the rename.
TEST_F(AsciiList, FailedRenameLeavesTheTrimmedCopyInTheTemporaryFile) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    // A directory put in the list's place makes the rename and the open fail.
    whenShown("- Renaming ", [&] {
        ASSERT_EQ(::unlink(native("LASTCALL.ASC").c_str()), 0);
        ASSERT_EQ(::mkdir(native("LASTCALL.ASC").c_str(), 0755), 0);
    });
    EXPECT_FALSE(add());
    EXPECT_EQ(readBytesOf(native("RELAYDEX.$$$")),
              kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    EXPECT_EQ(std::vector<std::string>(shown().end() - 3, shown().end()),
              (std::vector<std::string>{
                  "- Renaming temporary ASCII lastcaller file to ASCII lastcaller file",
                  "- Opening ASCII lastcaller file " + list(),
                  "? Unable to open ASCII lastcaller file " + list() + " it's locked",
              }));
}

// A failed open is reported as a lock whatever its cause; the same words appear for a directory in
// the list's place and for a real lock.
TEST_F(AsciiList, FileThatCannotBeOpenedIsReportedLocked) {
    makeUnopenable(native("LASTCALL.ASC"));
    EXPECT_FALSE(add());
    EXPECT_EQ(shown().back(), "? Unable to open ASCII lastcaller file " + list() + " it's locked");
}

// Creating fails before there is anything to close or delete, so the run ends with the third
// status line. The directory NOWHERE is not created on the way.
TEST_F(AsciiList, FileThatCannotBeCreatedIsReportedLocked) {
    const std::string names[] = {"", dir.path.string() + "\\NOWHERE\\LASTCALL.ASC"};
    for (const std::string& fileName : names) {
        SCOPED_TRACE(fileName);
        t->shown.clear();
        EXPECT_FALSE(ADDTOASCHI(run(), remoteCall(), target(fileName, 2), false));
        EXPECT_EQ(shown(),
                  (std::vector<std::string>{
                      "+ Attempting to add entry to ASCII lastcaller file",
                      "- Creating ASCII lastcaller file " + fileName,
                      "? Unable to create ASCII lastcaller file " + fileName + " it's locked",
                  }));
    }
}

// After the header, 31841 bytes of the long line are pending, and 159 more fill the 32000 bytes
// without reaching a CR LF. With 84 bytes of the file still unread, the line can't be completed
// and the call gives up while counting, before any temporary file exists.
TEST_F(AsciiList, LineTooLongForTheWorkingTextIsAReadError) {
    const std::string existing = kHeader + std::string(32001, 'x') + "\r\n" + oldEntry(1);
    writeBytes(native("LASTCALL.ASC"), existing);
    const std::size_t handlesBefore = openHandleCount();
    EXPECT_FALSE(add());
    EXPECT_EQ(openHandleCount(), handlesBefore);
    EXPECT_EQ(listBytes(), existing);
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to ASCII lastcaller file",
                           "- Opening ASCII lastcaller file " + list(),
                           "- ASCII lastcaller file opened, file size is 32243",
                           "+ Counting entries in existing ASCII lastcaller file",
                           "- Reading 32000 bytes from file",
                           "- Reading 159 bytes from file",
                           "? Error reading ASCII lastcaller file",
                           "- Closing ASCII lastcaller file",
                       }));
}

// Unlike the 32000 bytes without a line end accepted above, this file goes on after the working
// text is full, so the rest can't be read and the call fails.
TEST_F(AsciiList, FileWithoutLineEndsBeyondTheWorkingTextIsAReadError) {
    const std::string existing(100000, '\xDB');
    writeBytes(native("LASTCALL.ASC"), existing);
    EXPECT_FALSE(add());
    EXPECT_EQ(listBytes(), existing);
    EXPECT_EQ(std::vector<std::string>(shown().end() - 2, shown().end()),
              (std::vector<std::string>{
                  "? Error reading ASCII lastcaller file",
                  "- Closing ASCII lastcaller file",
              }));
}

TEST_F(AsciiList, TemporaryFileThatCannotBeCreatedLeavesTheListUnchanged) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    // A directory of that name can't be opened as a file, so the trim stops after counting, with
    // the list still untouched.
    ASSERT_EQ(::mkdir(native("RELAYDEX.$$$").c_str(), 0755), 0);
    EXPECT_FALSE(add());
    EXPECT_EQ(listBytes(), existing);
    const std::string temp = dir.path.string() + "\\RELAYDEX.$$$";
    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(shown()[shown().size() - 2],
              "? Unable to create temporary ASCII lastcaller file " + temp);
    EXPECT_EQ(shown().back(), "- Closing ASCII lastcaller file");
}

// The limit of 100 bytes cuts the write of 483 short. Both files are closed before the copy is
// deleted, and the list is never replaced by an incomplete copy.
TEST_F(AsciiList, FailedCopyLeavesTheListUnchangedAndDeletesTheTemporaryFile) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    run().io.maxBytesPerWrite = 100;
    EXPECT_FALSE(add());
    run().io = platform::FileIo{};
    EXPECT_EQ(listBytes(), existing);
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    EXPECT_EQ(std::vector<std::string>(shown().end() - 5, shown().end()),
              (std::vector<std::string>{
                  "- Writing 483 bytes to file",
                  "? Error writing temporary ASCII lastcaller file",
                  "- Closing ASCII lastcaller file",
                  "- Closing temporary ASCII lastcaller file",
                  "- Deleting temporary ASCII lastcaller file",
              }));
}

// Two names that differ only in case are two files here, and an exact match must win. The line
// about deleting the list is shown while the old list is still on disk, so the rename alone has to
// replace it; a real delete before it would leave a moment without a list.
TEST_F(AsciiList, TrimReplacesTheListInOneRenameAndLeavesItsTwinInAnotherCaseAlone) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    writeBytes(native("lastcall.asc"), "twin\r\n");
    // Up to the rename the list on disk is the old one, whole.
    for (const char* line : {"- Closing temporary ", "- Deleting ASCII", "- Renaming "}) {
        whenShown(line, [&] { EXPECT_EQ(listBytes(), existing) << line; });
    }
    EXPECT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    EXPECT_EQ(readBytesOf(native("lastcall.asc")), "twin\r\n");
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    for (const std::string& line : shown()) {
        SCOPED_TRACE(line);
        // Searching backwards from position 0 can match only at the start, so this says that no
        // line is an error line.
        EXPECT_EQ(line.rfind("? ", 0), std::string::npos);
    }
}

// Opening the temporary name as it stands would follow the link and overwrite the file behind it.
// The name has to be cleared first, so that the copy is a new file.
TEST_F(AsciiList, TemporaryFileNeverWritesThroughALink) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("precious.dat");
    writeBytes(victim, "do not touch");
    ASSERT_EQ(::symlink(victim.c_str(), native("RELAYDEX.$$$").c_str()), 0);
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(readBytesOf(victim), "do not touch");
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    struct stat st {};
    // lstat() looks at the name itself and not at what a link points to, so a link left behind
    // would be noticed.
    EXPECT_NE(::lstat(native("RELAYDEX.$$$").c_str(), &st), 0);
}

// Only 40 of the 81 bytes go out, and those must be taken back: the list returns to its 159 + 3 *
// 81 = 402 bytes instead of ending in half an entry.
TEST_F(AsciiList, ShortWriteOfTheEntryLeavesTheListAsItWas) {
    const std::string existing = kHeader + oldEntries(1, 3);
    writeBytes(native("LASTCALL.ASC"), existing);
    run().io.maxBytesPerWrite = 40;
    EXPECT_FALSE(add());
    run().io = platform::FileIo{};
    EXPECT_EQ(listBytes(), existing);
    EXPECT_EQ(std::vector<std::string>(shown().end() - 3, shown().end()),
              (std::vector<std::string>{
                  "- Writing 81 bytes to file",
                  "? Error writing ASCII lastcaller file",
                  "- Closing ASCII lastcaller file",
              }));
}

// The first 100 of 240 bytes are only part of the header. Left on disk, they would make the next
// call treat the file as an existing list and append without a header, so the file has to go.
TEST_F(AsciiList, ShortWriteToANewListLeavesNoHeaderlessFile) {
    run().io.maxBytesPerWrite = 100;
    EXPECT_FALSE(add());
    run().io = platform::FileIo{};
    EXPECT_FALSE(exists(native("LASTCALL.ASC")));
    EXPECT_EQ(std::vector<std::string>(shown().end() - 3, shown().end()),
              (std::vector<std::string>{
                  "- Writing 240 bytes to file",
                  "? Error writing ASCII lastcaller file",
                  "- Closing ASCII lastcaller file",
              }));
    // With the file gone, the next call starts a new list with a full header.
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + kRemoteLine + "\r\n");
}

// Renaming the copy over the link would replace the link with a plain file and leave the old list
// behind it untrimmed. The trim therefore has to work on the file the link points to, and no
// temporary file may remain in either directory.
TEST_F(AsciiList, AListBehindALinkIsTrimmedWhereItIsAndKeepsItsOwnName) {
    TempDir elsewhere;
    const std::string target = elsewhere.file("callers.txt");
    writeBytes(target, kHeader + oldEntries(1, 5));
    ASSERT_EQ(::symlink(target.c_str(), native("LASTCALL.ASC").c_str()), 0);
    ASSERT_TRUE(add());
    EXPECT_EQ(readBytesOf(target), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat(native("LASTCALL.ASC").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    EXPECT_FALSE(exists(elsewhere.file("RELAYDEX.$$$")));

    // A list in lower case keeps its name after a trim.
    writeBytes(native("callers.txt"), kHeader + oldEntries(1, 5));
    // The list is asked for in upper case but exists in lower case; the trim must not create a
    // second file under the requested spelling. The class name is needed because the local string
    // target hides the fixture's function.
    ASSERT_TRUE(ADDTOASCHI(run(), remoteCall(), MailerTest::target(name("CALLERS.TXT"), 2), false));
    EXPECT_EQ(readBytesOf(native("callers.txt")),
              kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    EXPECT_FALSE(exists(native("CALLERS.TXT")));
}

// A hard link shares its contents with the other name, so emptying the existing temporary file
// would empty that one too. Removing the name and creating a new file leaves the other name's
// contents alone.
TEST_F(AsciiList, AHardLinkNamedLikeTheTemporaryFileLeavesItsTargetAlone) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("precious.dat");
    writeBytes(victim, "do not touch");
    // Hard links can't cross file systems, so the test is skipped where the two directories lie on
    // different ones.
    if (::link(victim.c_str(), native("RELAYDEX.$$$").c_str()) != 0) {
        GTEST_SKIP() << "no hard links across these directories";
    }
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(readBytesOf(victim), "do not touch");
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
}

// Both ways of changing the list must respect the lock: 2 entries lead to an append, 5 to a trim.
TEST_F(AsciiList, AListLockedByAnotherRunIsReportedLockedAndLeftAlone) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "to be trimmed" : "to be appended to");
        const std::string existing = kHeader + oldEntries(1, full ? 5 : 2);
        writeBytes(native("LASTCALL.ASC"), existing);
        // Gives up at once instead of waiting for a lock that this test itself holds until the
        // call returns.
        run().io.lockWaitSeconds = 0;
        // A flock() lock belongs to the open file, not to the process, so a second open in the
        // same process conflicts just as another program would. Closing the handle releases it.
        const int other = ::open(native("LASTCALL.ASC").c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        t->shown.clear();
        EXPECT_FALSE(add());
        ::close(other);
        run().io = platform::FileIo{};
        EXPECT_EQ(listBytes(), existing);
        EXPECT_EQ(shown().back(),
                  "? Unable to open ASCII lastcaller file " + list() + " it's locked");
    }
}

// The key is queued by the hook, and the call then ends the program with exit code 5, which
// exitCodeOf() catches as a value.
TEST_F(AsciiList, AnAbortDuringANewListLeavesNoListAndNoTemporaryFile) {
    // Pressed as the list is created, acted on before its bytes are written.
    whenShown("- Creating ", [&] { platform::pushKey(run().keys, platform::kKeyCtrlC); });
    EXPECT_EQ(exitCodeOf([&] { add(); }), 5);
    EXPECT_FALSE(exists(native("LASTCALL.ASC")));
    // Looks at the whole directory, so a leftover under any name is reported and not just one
    // under the two names known here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

}  // namespace
}  // namespace mailer_test
