/*
 * Checks how ADDTOASCHI keeps a text list of callers: a two-line header, one 79-column line per
 * call and a maximum number of entries. A test usually lays down a list file, calls add(), then
 * compares the bytes on disk and the status lines the run has shown. Those status lines also act
 * as a clock: whenShown() hooks run at a given line to probe a lock, shorten a read, press a key
 * or swap a file. Random lists are judged against a plain model of the scan and the trim. Other
 * tests cover failures, links, special files, locks and aborts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mailer/ascii_list.h"
#include "mailer_fixtures.h"
#include "platform/keyboard.h"

namespace mailer_test {
namespace {

// The two lines take 78 and 81 bytes with their CR LF, 159 in all. The byte counts expected in the
// status lines rest on this: a new file is written as 159 + 81 = 240 bytes, and a list of four
// entries is 159 + 4 * 81 = 483 bytes long.
const std::string kHeader =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags\r\n"
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------\r\n";

// An old entry line of 79 characters with CR LF, told apart by its number.
std::string oldEntry(int number) {
    // Room for the 14 characters that a number of up to four digits gives, plus the closing NUL.
    // The fixed width of the number keeps the texts alike in length up to entry 9999.
    char text[16];
    std::snprintf(text, sizeof text, "old entry %04d", number);
    return padded(text, 79) + "\r\n";
}

// Both ends are included, so oldEntries(2, 5) gives four lines of 81 bytes; a range with `from`
// above `to` gives an empty text. Low numbers stand for the oldest entries, since the list grows
// at its end.
std::string oldEntries(int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i) lines += oldEntry(i);
    return lines;
}

// The line remoteCall() gives, column by column.
const std::string kRemoteLine = std::string(" 5 ") + "OnL@" + "100   " + "Harald Brenner   " +
                                " (" + "34" + ") " + "Leipzig         " + " " + "14:07" + " " +
                                "  42" + " " + "  150k" + " " + "D-R-----";

// Runs ADDTOASCHI on LASTCALL.ASC in the test's directory. Tests change maxEntries before add() to
// choose between appending and trimming, and change run().io to make reads, writes or lock waits
// fail.
class AsciiList : public MailerTest {
  protected:
    // With a maximum of 5, a list of four entries is still appended to (4 + 1 = 5), while one of
    // five must lose its oldest first.
    void SetUp() override { maxEntries = 5; }

    // The name as the run is given it and as the status lines repeat it. File system calls in the
    // tests go through native() instead.
    std::string list() const { return name("LASTCALL.ASC"); }
    std::string listBytes() const { return readBytesOf(native("LASTCALL.ASC")); }
    // The result is what ADDTOASCHI returns: true when the entry is in the list, false after a
    // reported failure. An abort by key does not return here; tests catch it with exitCodeOf().
    bool add(const CallerRecord& caller = remoteCall(), bool userDefined = false) {
        return ADDTOASCHI(run(), caller, target(list(), 2), userDefined);
    }
    // Looks through what was shown since the lines were last cleared, in order. Tests that call
    // add() in a loop clear t->shown first, or lines of the previous round would be found too.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : shown()) {
            if (line.starts_with(prefix)) found.push_back(line);
        }
        return found;
    }
};

// With no file there, header and entry go out together, so the status lines name a single write of
// 240 bytes and no counting takes place.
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

// Pins the 79 columns for remote, local and user-defined calls. The day comes first, then the kind
// of call and security level, the name with the age, the city, the login time, minutes, download
// size and flags.
TEST_F(AsciiList, EntryLayoutsColumnByColumn) {
    struct Row {
        const char* what;
        CallerRecord caller;
        bool userDefined;
        std::string line;
    };
    CallerRecord local = remoteCall();
    // A speed of 0 turns "OnL@" into "Loc@". The minutes are the time between login and logout,
    // here 14:05 to 14:47, which gives 42.
    local.bps = 0;
    local.loginTime = stampOf(1996, 3, 7, 14, 5, 0);
    local.logoutTime = stampOf(1996, 3, 7, 14, 47, 0);
    local.callFlags = 0;

    // Drives the fields to their limits. A name over 17 characters keeps 15 and gets two dots, a
    // city over 16 keeps 14 and gets two dots, an age of three digits becomes "**", and 23:50 to
    // 00:10 on the next day counts as 20 minutes.
    CallerRecord long_texts = remoteCall();
    long_texts.userName = "Friedrich Wilhelm Mueller";
    long_texts.city = "Wolfratshausen-Nord";
    long_texts.age = 100;
    long_texts.securityLevel = 65535;
    long_texts.loginTime = stampOf(1996, 3, 23, 23, 50, 0);
    long_texts.logoutTime = stampOf(1996, 3, 24, 0, 10, 0);
    long_texts.downloadKilobytes = 97657;  // 100000768 bytes: megabytes
    // All eight bits set, so each flag column shows its letter instead of a dash.
    long_texts.callFlags = 255;

    // A user-defined row has no age, so its name may use the 23 columns that name and age share
    // otherwise: 30 letters are cut to 21 plus two dots.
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
        // Guards the table itself: a mistyped row fails here and not as a puzzling difference in
        // the file.
        ASSERT_EQ(row.line.size(), 79u);
        // Each row needs a missing file. With the previous row's list in place the entry would be
        // appended and the file would hold more than one entry.
        platform::deleteFile(platform::NameResolver{}, list());
        ASSERT_TRUE(add(row.caller, row.userDefined));
        EXPECT_EQ(listBytes(), kHeader + row.line + "\r\n");
    }
}

// A CR LF inside a name would split the entry into two lines, and later scans would then count one
// entry too many. Bytes below 0x20 and 0x7F become dots one for one, so the columns keep their
// places.
TEST_F(AsciiList, ControlBytesOfCallerTextsAreDotsInTheList) {
    struct Row {
        const char* what;
        CallerRecord caller;
        bool userDefined;
        std::string name;  // the columns of the name and the city as they must read
        std::string city;
    };
    CallerRecord split = remoteCall();
    split.userName = std::string("Harald\r\nBrenner");
    // The length of 12 takes in the closing DEL byte. ESC becomes a dot while the printable "[2J"
    // behind it stays.
    split.city = std::string("Leip\x1B[2Jzig\x7F", 12);
    CallerRecord every = remoteCall();
    // The length must be given because the text begins with a NUL. The first eight bytes and 0x7F
    // become dots; blank, tilde, 0x80 and 0xFF pass through, and four blanks fill the 17 columns.
    every.userName = std::string("\0\x01\x09\x0A\x0D\x1A\x1B\x1F\x20\x7E\x7F\x80\xFF", 13);
    // The literal is in two parts because a hex escape takes in all hex digits that follow:
    // "\x81ber" in one piece would read "be" as part of the number.
    every.city = std::string(
        "\x07\x08\x0C\x81"
        "ber");
    const Row rows[] = {
        {"CR LF in the name, ESC and DEL in the city", split, false, "Harald..Brenner  ",
         "Leip.[2Jzig.    "},
        {"every kind of control byte; blank, tilde and code page bytes stay", every, false,
         std::string("........ ~.\x80\xFF    ", 17),
         "...\x81"
         "ber         "},
        {"user-defined texts",
         userDefinedCall("Sysop\r\nNotice\x1B",
                         "Main\x1B"
                         "c\ttenance",
                         0),
         true, "Sysop..Notice.         ", "Main.c.tenance  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::deleteFile(platform::NameResolver{}, list());
        ASSERT_TRUE(add(row.caller, row.userDefined));
        const std::string bytes = listBytes();
        // Exactly one line of 79 characters plus CR LF behind the header, so no control byte has
        // added or removed anything.
        ASSERT_EQ(bytes.size(), kHeader.size() + 81);
        const std::string line = bytes.substr(kHeader.size());
        // The name starts at column 13, behind 3 columns for the day and 10 for the kind of call
        // and security level. Its width is 17, or 23 in a user-defined entry; the city starts at
        // 36 in both.
        EXPECT_EQ(line.substr(13, row.name.size()), row.name);
        EXPECT_EQ(line.substr(36, 16), row.city);
        // The first such byte must be the CR that ends the line. The length of 5 keeps the leading
        // NUL in the set that is searched for.
        EXPECT_EQ(line.find_first_of(std::string("\0\r\n\x1B\x7F", 5)), 79u);
    }
}

// Four entries and the new one reach the maximum of 5 without passing it, so 4 + 1 - 5 = 0 lines
// go. The old 483 bytes stay as they are and 81 are added behind them.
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

// Five entries plus the new one are one above the maximum. The first two lines of the file count
// as its header whatever they say, and the trimmed copy gets the standard header in their place:
// 33 + 5 * 81 = 438 bytes become 159 + 4 * 81 = 483.
TEST_F(AsciiList, FullListLosesItsOldestEntryAndGetsAFreshHeader) {
    const std::string staleHeader = "old first line\r\nold second line\r\n";
    writeBytes(native("LASTCALL.ASC"), staleHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    // Status lines name the temporary file with a backslash, as they do other files, so the
    // expected text is put together here instead of with native().
    const std::string temp = dir.path.string() + "\\RELAYDEX.$$$";
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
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

// A run waiting for the list must not get the old file between the copy and
// the rename: its entry would go to the file the rename then replaces.
TEST_F(AsciiList, TheOldListStaysLockedUntilTheTrimmedCopyHasItsName) {
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    // Shows that a hook ran at all. If the status texts changed, the hooks would stay silent and
    // the lock would go unchecked.
    bool tried = false;
    for (const char* step : {"- Closing ASCII lastcaller file", "- Deleting ASCII lastcaller file",
                             "- Renaming temporary ASCII lastcaller file"}) {
        // `step` is captured by value because the hook runs inside add(), long after this loop has
        // moved on.
        whenShown(step, [&, step] {
            SCOPED_TRACE(step);
            // flock() locks belong to the open file, not to the process, so a second open() in
            // this same process competes for the lock just as another run would.
            const int other = ::open(native("LASTCALL.ASC").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(other, 0);
            // LOCK_NB is needed: add() is still on the call stack below this hook, so waiting for
            // its lock would never end.
            EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
            ::close(other);
            tried = true;
        });
    }
    ASSERT_TRUE(add());
    EXPECT_TRUE(tried);
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
}

// Ten entries and the new one exceed the maximum of 3 by 10 + 1 - 3 = 8. Entries 1 to 8 go in one
// trim, which leaves 9, 10 and the new line.
TEST_F(AsciiList, LoweredMaximumDropsEverySurplusEntryInOneCall) {
    maxEntries = 3;
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 10));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(9, 10) + kRemoteLine + "\r\n");
    EXPECT_EQ(linesStartingWith("+ Counted"),
              (std::vector<std::string>{"+ Counted 10 line(s), deleting 8 line(s)"}));
}

// The smallest list: from the second call on, 1 + 1 - 1 = 1 line is deleted, so the trimmed copy
// is a bare header before the new entry joins it. The last call shows that this repeats.
TEST_F(AsciiList, MaximumOfOneKeepsOnlyTheNewestEntry) {
    maxEntries = 1;
    CallerRecord second = remoteCall();
    second.userName = "Second Caller";
    ASSERT_TRUE(add());
    ASSERT_TRUE(add(second));
    const std::string bytes = listBytes();
    ASSERT_EQ(bytes.size(), kHeader.size() + 81);
    EXPECT_EQ(bytes.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(bytes.substr(kHeader.size() + 13, 17), padded("Second Caller", 17));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + kRemoteLine + "\r\n");
}

// Two lines are set aside for the header before entries are counted, and a file with fewer has
// none. An existing file, even an empty one, is appended to without a header; that is written for
// a missing file or a trimmed copy.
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
        t->shown.clear();
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), row.content + kRemoteLine + "\r\n");
        EXPECT_EQ(linesStartingWith("+ Counted"),
                  (std::vector<std::string>{"+ Counted 0 line(s), deleting 0 line(s)"}));
    }
}

// A tail without CR LF is not a line, so it does not count as an entry. With a maximum of 3 that
// gives 2 + 1 - 3 = 0 lines to delete, and appending does not add the missing line end.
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
        // Now 2 + 1 - 2 = 1 line goes, and the trim copies whole lines only, so "unfinished" does
        // not reach the new file.
        SCOPED_TRACE("trimmed: the tail is dropped");
        maxEntries = 2;
        writeBytes(native("LASTCALL.ASC"), existing);
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), kHeader + oldEntry(2) + kRemoteLine + "\r\n");
    }
}

// Header and first entry take 240 bytes, so the first read of 32000 brings in 31760 bytes of the
// long line. The next read has room for exactly 240 more, which completes the line at byte 32000
// of the working text.
TEST_F(AsciiList, AKeptLineFillingTheWorkingTextIsCopiedWholeBeforeATail) {
    // The long line ends exactly where its working text ends; the tail that
    // follows comes in a piece with no line end of its own.
    const std::string longLine = std::string(31998, 'k') + "\r\n";
    for (const std::string& tail :
         {std::string("torn"), std::string(79, 't'), std::string("x\r")}) {
        SCOPED_TRACE(tail.size());
        // Two entries and a maximum of 2: the short one is deleted, and the long line must survive
        // the copy.
        maxEntries = 2;
        writeBytes(native("LASTCALL.ASC"), kHeader + oldEntry(1) + longLine + tail);
        t->shown.clear();
        ASSERT_TRUE(add());
        EXPECT_EQ(listBytes(), kHeader + longLine + kRemoteLine + "\r\n");
        // The same three reads appear twice, as the file is read once to count and once more to
        // copy.
        EXPECT_EQ(linesStartingWith("- Reading"),
                  (std::vector<std::string>{
                      "- Reading 32000 bytes from file",
                      "- Reading 240 bytes from file",
                      "- Reading " + std::to_string(tail.size()) + " bytes from file",
                      "- Reading 32000 bytes from file",
                      "- Reading 240 bytes from file",
                      "- Reading " + std::to_string(tail.size()) + " bytes from file",
                  }));
    }
}

TEST_F(AsciiList, LargeFileIsReadAndCopiedInPiecesOfAtMost32000Bytes) {
    maxEntries = 1000;
    // 159 + 1000 * 81. With a maximum of 1000 one entry must go, which forces both passes over the
    // whole file.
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
    std::vector<std::string> bothPasses = onePass;
    bothPasses.insert(bothPasses.end(), onePass.begin(), onePass.end());
    EXPECT_EQ(linesStartingWith("- Reading"), bothPasses);
    // Output is gathered in blocks of whole lines, independent of the reads: the header with 393
    // entries is 31992 bytes, the next 395 are 31995, and the last 211 are 17091. The new entry
    // follows on its own.
    EXPECT_EQ(linesStartingWith("- Writing"), (std::vector<std::string>{
                                                  "- Writing 31992 bytes to file",
                                                  "- Writing 31995 bytes to file",
                                                  "- Writing 17091 bytes to file",
                                                  "- Writing 81 bytes to file",
                                              }));
}

// The line scan as the list's format describes it, a line at a time.
struct ScanModel {
    bool readError = false;
    std::vector<std::size_t> pieces;
    std::vector<std::string> lines;  // each with its CR LF
};

// The limit for pending bytes plus a new piece, and likewise for a block of output. A line of
// 31998 characters with its CR LF just fits.
constexpr std::size_t kWorkingText = 32000;

// Reads as the real scan should: fill the working text, take out its whole lines, keep the rest
// for the next piece. The copy made here is slow but easy to check by eye.
ScanModel scanModel(std::string_view content) {
    ScanModel model;
    std::string pending;
    std::size_t offset = 0;
    while (offset < content.size()) {
        const std::size_t remaining = content.size() - offset;
        // With 8 bytes pending and plenty remaining the piece is 32000 - 8 = 31992; near the end
        // of the file it is whatever remains.
        const std::size_t piece =
            remaining + pending.size() > kWorkingText ? kWorkingText - pending.size() : remaining;
        // Room is gone and there is still no CR LF, so the line can never be completed. Without
        // this stop the loop would go on with empty pieces for ever.
        if (piece == 0) {
            model.readError = true;
            return model;
        }
        model.pieces.push_back(piece);
        pending.append(content.substr(offset, piece));
        offset += piece;
        std::size_t at = 0;
        for (std::size_t found; (found = pending.find("\r\n", at)) != std::string::npos;
             at = found + 2) {
            model.lines.push_back(pending.substr(at, found + 2 - at));
        }
        // Keeps the start of an unfinished line. This also joins a CR at the end of one piece with
        // the LF that begins the next.
        pending.erase(0, at);
    }
    return model;
}

// What adding the remote call to `content` must show and leave.
struct ModelAdd {
    bool added = false;
    std::string list;
    std::vector<std::string> reading, counted, writing;
};

// Expects a maxEntries of 1 or more, so that no more lines are deleted than there are entries.
ModelAdd modelAdd(const std::string& content, int maxEntries) {
    const std::string entry = kRemoteLine + "\r\n";
    const ScanModel scan = scanModel(content);
    ModelAdd model;
    for (std::size_t piece : scan.pieces) {
        model.reading.push_back("- Reading " + std::to_string(piece) + " bytes from file");
    }
    model.list = content;
    // A read error comes up while counting, before anything is written: the list stays as it is,
    // and no "Counted" or "Writing" line is expected.
    if (scan.readError) return model;
    // Compared before subtracting because the sizes are unsigned: with one line, 1 - 2 would wrap
    // round to a huge count.
    const std::size_t entries = scan.lines.size() > 2 ? scan.lines.size() - 2 : 0;
    const std::size_t max = static_cast<std::size_t>(maxEntries);
    // Makes room for the new entry as well: 10 entries at a maximum of 3 give 11 - 3 = 8, and 2 at
    // a maximum of 3 give 0.
    const std::size_t toDelete = entries + 1 > max ? entries + 1 - max : 0;
    model.counted = {"+ Counted " + std::to_string(entries) + " line(s), deleting " +
                     std::to_string(toDelete) + " line(s)"};
    model.added = true;
    const auto writing = [&](std::size_t bytes) {
        model.writing.push_back("- Writing " + std::to_string(bytes) + " bytes to file");
    };
    if (toDelete == 0) {
        model.list += entry;
        writing(entry.size());
        return model;
    }
    // The copy pass reads the same pieces as the counting pass, so its lines are expected a second
    // time.
    const std::vector<std::string> onePass = model.reading;
    model.reading.insert(model.reading.end(), onePass.begin(), onePass.end());
    std::string output = kHeader;
    model.list = kHeader;
    // Starts behind the two old header lines and the oldest entries. The tail is left out by
    // itself, since scan.lines does not hold it.
    for (std::size_t i = toDelete + 2; i < scan.lines.size(); ++i) {
        // The block goes out before the line that would take it past 32000 bytes; a block of
        // exactly 32000 is still allowed. A line is never divided between two blocks.
        if (output.size() + scan.lines[i].size() > kWorkingText) {
            writing(output.size());
            output.clear();
        }
        output += scan.lines[i];
        model.list += scan.lines[i];
    }
    // There is always something in the last block, at the least the header, so this write is
    // expected even when all old entries go.
    writing(output.size());
    writing(entry.size());
    model.list += entry;
    return model;
}

// Where the working text that the next byte of `content` goes into ends, for
// a content of whole lines; absent behind a line too long for the scan.
std::optional<std::size_t> workingTextEnd(const std::string& content) {
    // Follows the scan from one working text to the next: each begins behind the last CR LF that
    // lies wholly within the one before. For the header and 1000 old entries the first ends at
    // 32000, the second at 31992 + 32000 = 63992.
    std::size_t start = 0;
    std::size_t end = kWorkingText;
    // A content that ends exactly at `end` has filled this working text, so the next byte belongs
    // to the following one and the loop goes round again.
    while (end <= content.size()) {
        // The search begins at end - 2 so that the pair found has both of its bytes inside the
        // working text.
        const std::size_t found = content.rfind("\r\n", end - 2);
        if (found == std::string::npos || found < start) return std::nullopt;
        start = found + 2;
        end = start + kWorkingText;
    }
    return end;
}

// Bytes of a line or tail without CR LF in them; now and then a lone CR or
// LF, a NUL or a graphics byte, and a CR at the very end.
std::string lineText(std::mt19937& random, std::size_t length, int number) {
    std::string text(length, static_cast<char>('A' + number % 26));
    // For an empty line the upper bound is set to 0, as length - 1 would wrap round; the loop
    // below then places nothing.
    std::uniform_int_distribution<std::size_t> place(0, length == 0 ? 0 : length - 1);
    std::uniform_int_distribution<int> oddByte(0, 3);
    const char odd[] = {'\r', '\n', '\0', '\xB0'};
    for (int i = 0; length > 0 && i < 3; ++i) text[place(random)] = odd[oddByte(random)];
    // Odd bytes that happen to form a CR LF would end the line early, so the CR of the pair is
    // overwritten.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n"))
        text[at] = '.';
    // Must come after the replacement. With the CR LF that the caller adds it makes CR CR LF,
    // which tests that the scan finds the line end at the second CR.
    if (length > 0 && random() % 8 == 0) text.back() = '\r';
    return text;
}

// A list of lines of every length around the ends of working texts, with or
// without a tail; `maxEntries` somewhere around its number of lines. Up to
// `workingTexts` working texts long; `tooLong` lets a line outgrow one.
std::string randomList(std::mt19937& random, int& maxEntries, std::size_t workingTexts = 4,
                       bool tooLong = true) {
    // One list in four starts without the header, so its first two random lines take the header's
    // place.
    std::string content = random() % 4 == 0 ? std::string() : kHeader;
    const std::size_t size =
        std::uniform_int_distribution<std::size_t>(0, workingTexts * kWorkingText)(random);
    std::uniform_int_distribution<int> delta(-3, 3);
    int number = 0;
    while (content.size() < size) {
        std::size_t length = 79;
        switch (random() % 10) {
            case 0:
            case 1:
            case 2: {
                // Aims the end of the line at the end of the current working text, give or take
                // three bytes; the 2 is for the CR LF. In an empty content a delta of 0 gives
                // 31998 characters, a line that fills the working text exactly.
                const std::optional<std::size_t> end = workingTextEnd(content);
                const long long toEnd = end ? static_cast<long long>(*end - content.size()) : 0;
                length = static_cast<std::size_t>(std::max(0LL, toEnd - 2 + delta(random)));
                break;
            }
            case 3:
                length = random() % 4;
                break;
            case 4:
                // At most 31998 characters, the longest line that still fits with its CR LF.
                length = random() % (kWorkingText - 1);
                break;
            case 5:
                // Happens once in eight; otherwise the usual 79 stays. The lengths run from 31997
                // to 32000, and above 31998 the line no longer fits. With `tooLong` off this case
                // gives 31997.
                if (random() % 8 == 0) length = kWorkingText - 3 + random() % (tooLong ? 4 : 1);
                break;
            default:
                break;
        }
        content += lineText(random, length, number++) + "\r\n";
    }
    switch (random() % 4) {
        case 0:
            break;
        case 1:
            content += lineText(random, 1 + random() % 100, number);
            break;
        default: {
            // As with the lines above, but without the 2, since a tail has no CR LF. At least one
            // byte keeps it from being empty.
            const std::optional<std::size_t> end = workingTextEnd(content);
            const long long toEnd = end ? static_cast<long long>(*end - content.size()) : 1;
            content += lineText(
                random, static_cast<std::size_t>(std::max(1LL, toEnd + delta(random))), number);
        }
    }
    const std::size_t lines = scanModel(content).lines.size();
    // From 1 to three more than the number of lines, so that lists come out untouched, partly
    // trimmed or stripped of all old entries. The value goes into the fixture's own maxEntries,
    // which add() then works with.
    maxEntries = 1 + static_cast<int>(random() % (lines + 3));
    return content;
}

TEST_F(AsciiList, TheScanCountsAndCopiesAsItsPlainModelDoes) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A new generator for each seed lets a failing list be made again from its number alone,
        // without the rounds before it.
        std::mt19937 random(seed);
        const std::string content = randomList(random, maxEntries);
        const ModelAdd model = modelAdd(content, maxEntries);
        writeBytes(native("LASTCALL.ASC"), content);
        t->shown.clear();
        EXPECT_EQ(add(), model.added);
        const std::string bytes = listBytes();
        // Finds where the file and the model part instead of comparing them directly, as a failure
        // would otherwise print two texts of 100 KB and more.
        const auto differ =
            std::mismatch(bytes.begin(), bytes.end(), model.list.begin(), model.list.end());
        EXPECT_EQ(bytes.size(), model.list.size()) << "from a list of " << content.size();
        // Holds when the file agrees with the model up to its own end; the size check above it
        // rules out a file that is merely cut off.
        EXPECT_EQ(differ.first - bytes.begin(), static_cast<long>(bytes.size()))
            << "first different byte, from a list of " << content.size();
        EXPECT_EQ(linesStartingWith("- Reading"), model.reading);
        EXPECT_EQ(linesStartingWith("+ Counted"), model.counted);
        EXPECT_EQ(linesStartingWith("- Writing"), model.writing);
        EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
        if (HasFailure()) break;
    }
}

// Long lists: many pieces in either pass, a short read at any one of them.
TEST_F(AsciiList, TheScanOfALongListCountsCopiesAndFailsAsItsPlainModelDoes) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Up to 16 working texts, about 512000 bytes. A line too long ends the scan early, so the
        // fifth case of randomList() may produce one for a quarter of the seeds only.
        const std::string content = randomList(random, maxEntries, 16, seed % 4 == 0);
        ModelAdd model = modelAdd(content, maxEntries);
        writeBytes(native("LASTCALL.ASC"), content);
        t->shown.clear();
        // Every other list: a read of a random piece, in either pass, comes up short.
        const bool shortRead = seed % 2 == 0 && !model.reading.empty();
        std::size_t failing = 0;
        if (shortRead) {
            // An index into the reads of both passes, so the failure may fall in the count or in
            // the copy.
            failing = random() % model.reading.size();
            const std::string& line = model.reading[failing];
            // Pieces of equal size give equal status lines, at the latest in the second pass. The
            // hook therefore has to wait for the n-th line of this text, counted up to and
            // including the chosen one.
            const auto occurrence =
                std::count(model.reading.begin(), model.reading.begin() + failing + 1, line);
            // std::stoul stops at the blank behind the number, so the rest of the line does no
            // harm.
            const std::size_t piece = std::stoul(line.substr(std::strlen("- Reading ")));
            whenShown(
                line, [this, piece] { run().io.maxBytesPerRead = piece - 1; },
                static_cast<int>(occurrence));
        }
        const std::size_t handlesBefore = openHandleCount();
        const bool added = add();
        // Lifts the read limit set by the hook, which would otherwise cut short the reads of the
        // next seed.
        run().io = platform::FileIo{};
        EXPECT_EQ(openHandleCount(), handlesBefore);
        EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
        if (shortRead) {
            EXPECT_FALSE(added);
            EXPECT_EQ(listBytes(), content);
            // The failing read still shows its line, and none may follow it.
            model.reading.resize(failing + 1);
            EXPECT_EQ(linesStartingWith("- Reading"), model.reading);
            EXPECT_EQ(std::count(shown().begin(), shown().end(),
                                 std::string("? Error reading ASCII lastcaller file")),
                      1);
        } else {
            EXPECT_EQ(added, model.added);
            EXPECT_TRUE(listBytes() == model.list) << "from a list of " << content.size();
            EXPECT_EQ(linesStartingWith("- Reading"), model.reading);
            EXPECT_EQ(linesStartingWith("+ Counted"), model.counted);
            EXPECT_EQ(linesStartingWith("- Writing"), model.writing);
        }
        if (HasFailure()) break;
    }
}

// Only CR directly followed by LF ends a line. The third row puts the CR at byte 159 + 31840 + 1 =
// 32000 and its LF into the next piece. The fourth fills the working text without a line end at
// the very end of the file, which is a tail and no error.
TEST_F(AsciiList, OddBytesInAnExistingList) {
    struct Row {
        const char* what;
        std::string content;
        int entries;
    };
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

// Each row cuts one read to 100 bytes. The occurrence picks the pass: the first "Reading 564"
// belongs to the count, the second to the copy. A failed copy must also close and delete the
// temporary file.
TEST_F(AsciiList, ShortReadInEitherPassLeavesTheListUnchanged) {
    struct Row {
        const char* what;
        int entries;
        int maxEntries;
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
        whenShown(
            row.readBefore, [this] { run().io.maxBytesPerRead = 100; }, row.occurrence);
        const std::size_t handlesBefore = openHandleCount();
        EXPECT_FALSE(add());
        // Back to full reads before the next row, which needs its earlier pieces to arrive whole.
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
        ASSERT_GT(shown().size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(shown().end() - tail.size(), shown().end()), tail);
        // The line just before the closing ones must be the shortened read, which shows that
        // nothing was read or written after it.
        EXPECT_TRUE(shown()[shown().size() - tail.size() - 1].starts_with(row.readBefore));
    }
}

// The expected temporary file already holds the new entry although no line about writing its 81
// bytes has been shown since the rename. The entry is thus in the copy before the rename, so a
// list under its final name never lacks it.
TEST_F(AsciiList, FailedRenameLeavesTheTrimmedCopyInTheTemporaryFile) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    // A directory put in the list's place makes the rename and the open fail.
    whenShown("- Renaming ", [&] {
        // The hook runs before the rename is tried. rename() cannot put a file in the place of a
        // directory.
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

TEST_F(AsciiList, FileThatCannotBeOpenedIsReportedLocked) {
    makeUnopenable(native("LASTCALL.ASC"));
    EXPECT_FALSE(add());
    EXPECT_EQ(shown().back(), "? Unable to open ASCII lastcaller file " + list() + " it's locked");
}

TEST_F(AsciiList, FileThatCannotBeCreatedIsReportedLocked) {
    const std::string names[] = {"", dir.path.string() + "\\NOWHERE\\LASTCALL.ASC"};
    for (const std::string& fileName : names) {
        SCOPED_TRACE(fileName);
        t->shown.clear();
        // Called directly, since add() is tied to LASTCALL.ASC. The second name lies in a
        // directory that does not exist, and creating a file does not create its directory.
        EXPECT_FALSE(ADDTOASCHI(run(), remoteCall(), target(fileName, 2), false));
        EXPECT_EQ(shown(),
                  (std::vector<std::string>{
                      "+ Attempting to add entry to ASCII lastcaller file",
                      "- Creating ASCII lastcaller file " + fileName,
                      "? Unable to create ASCII lastcaller file " + fileName + " it's locked",
                  }));
    }
}

// A directory counts as no existing list, so the run goes on to create one and fails there; a FIFO
// or device counts as existing and fails at the open. Links are judged by what they lead to.
TEST_F(AsciiList, ADirectoryAtTheListsNameCannotBeCreatedAPipeOrDeviceCannotBeOpened) {
    TempDir elsewhere;
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;
        bool created;  // reported as the create failure, else as the open failure
    };
    const Row rows[] = {
        {"a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
         true},
        {"a link to a directory",
         [&](const std::string& path) {
             ASSERT_EQ(::symlink(elsewhere.path.c_str(), path.c_str()), 0);
         },
         true},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         false},
        {"a link to a device",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the name for the next kind of file. For a link this removes the link itself and
        // leaves its target.
        std::filesystem::remove_all(native("LASTCALL.ASC"));
        row.make(native("LASTCALL.ASC"));
        t->shown.clear();
        const std::size_t handlesBefore = openHandleCount();
        EXPECT_FALSE(add());
        EXPECT_EQ(openHandleCount(), handlesBefore);
        const std::vector<std::string> failure =
            row.created ? std::vector<std::string>{"- Creating ASCII lastcaller file " + list(),
                                                   "? Unable to create ASCII lastcaller file " +
                                                       list() + " it's locked"}
                        : std::vector<std::string>{
                              "- Opening ASCII lastcaller file " + list(),
                              "? Unable to open ASCII lastcaller file " + list() + " it's locked"};
        std::vector<std::string> lines{"+ Attempting to add entry to ASCII lastcaller file"};
        lines.insert(lines.end(), failure.begin(), failure.end());
        EXPECT_EQ(shown(), lines);
        // Nothing but the object under test may be in the directory, so no temporary or half-made
        // file was left beside it.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"LASTCALL.ASC"});
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path));
    }
}

// The header's 159 bytes leave the working text after the first read, and 159 more come in. It
// then holds 32000 bytes of x without a CR LF, one short of the whole line, and has no room for
// another read.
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

// The first read already fills the working text. Bytes remain in the file, and that is what sets
// this apart from 32000 bytes without a line end, which are accepted.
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
    // A directory under the temporary name blocks its creation. The list has been counted by then
    // but not changed, and it still has to be closed.
    ASSERT_EQ(::mkdir(native("RELAYDEX.$$$").c_str(), 0755), 0);
    EXPECT_FALSE(add());
    EXPECT_EQ(listBytes(), existing);
    const std::string temp = dir.path.string() + "\\RELAYDEX.$$$";
    ASSERT_GE(shown().size(), 2u);
    EXPECT_EQ(shown()[shown().size() - 2],
              "? Unable to create temporary ASCII lastcaller file " + temp);
    EXPECT_EQ(shown().back(), "- Closing ASCII lastcaller file");
}

TEST_F(AsciiList, FailedCopyLeavesTheListUnchangedAndDeletesTheTemporaryFile) {
    const std::string existing = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), existing);
    // The copy of 483 bytes goes out as one block, so a limit of 100 makes that first write come
    // up short.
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

// The old list is not removed ahead of the rename, although a line about deleting it is shown. The
// twin checks that the exact name is replaced and not the first one that matches without regard to
// case.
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
        EXPECT_EQ(line.rfind("? ", 0), std::string::npos);
    }
}

// Leftovers go in any mix of cases, and a link among them is removed without touching its target.
// The near misses, one with just a blank behind it, must keep their contents.
TEST_F(AsciiList, LeftoverTemporaryFilesInAnotherCaseGoBeforeTheTrim) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("precious.dat");
    writeBytes(victim, "do not touch");
    for (const char* name : {"relaydex.$$$", "Relaydex.$$$", "RELAYDEX.$$$"})
        writeBytes(native(name), "left behind");
    ASSERT_EQ(::symlink(victim.c_str(), native("RelayDex.$$$").c_str()), 0);
    // Other names stay, however close.
    const std::vector<std::string> others = {"RELAYDEX.$$", "relaydex.$$$.old", "XRELAYDEX.$$$",
                                             "RELAYDEX.$$$ ", "RELAYDEX.ERR"};
    for (const std::string& name : others) writeBytes(native(name), name);
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    EXPECT_EQ(readBytesOf(victim), "do not touch");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so both sides are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = others;
    expected.push_back("LASTCALL.ASC");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const std::string& name : others) EXPECT_EQ(readBytesOf(native(name)), name);
}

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
    // lstat() looks at the name itself and does not follow it, so a link left behind would be
    // noticed whatever became of its target.
    EXPECT_NE(::lstat(native("RELAYDEX.$$$").c_str(), &st), 0);
}

TEST_F(AsciiList, ShortWriteOfTheEntryLeavesTheListAsItWas) {
    const std::string existing = kHeader + oldEntries(1, 3);
    writeBytes(native("LASTCALL.ASC"), existing);
    // Less than the 81 bytes of the entry, so part of a line may reach the file. The list must be
    // back at its old length afterwards, or the next entry would follow a torn one.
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

// A limit of 100 ends inside the 159 bytes of the header. If the file stayed, the next run would
// take it for an existing list and append without a header; the second add() shows that it starts
// afresh.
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
    ASSERT_TRUE(add());
    EXPECT_EQ(listBytes(), kHeader + kRemoteLine + "\r\n");
}

TEST_F(AsciiList, AListBehindALinkIsTrimmedWhereItIsAndKeepsItsOwnName) {
    TempDir elsewhere;
    // This local name hides the fixture's target(), which is why the call further down is written
    // MailerTest::target().
    const std::string target = elsewhere.file("callers.txt");
    writeBytes(target, kHeader + oldEntries(1, 5));
    ASSERT_EQ(::symlink(target.c_str(), native("LASTCALL.ASC").c_str()), 0);
    ASSERT_TRUE(add());
    EXPECT_EQ(readBytesOf(target), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    struct stat st {};
    // The link must still be a link: a rename onto its own name would have replaced it with a
    // plain file and left the real list untrimmed.
    ASSERT_EQ(::lstat(native("LASTCALL.ASC").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    EXPECT_FALSE(exists(elsewhere.file("RELAYDEX.$$$")));

    // A list in lower case keeps its name after a trim.
    writeBytes(native("callers.txt"), kHeader + oldEntries(1, 5));
    // The run is given the name in capitals and has to find the file in lower case; the rename
    // must then use the name found on disk.
    ASSERT_TRUE(ADDTOASCHI(run(), remoteCall(), MailerTest::target(name("CALLERS.TXT"), 2), false));
    EXPECT_EQ(readBytesOf(native("callers.txt")),
              kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
    EXPECT_FALSE(exists(native("CALLERS.TXT")));
}

// A hard link shares its contents with the other name, so emptying or overwriting an existing
// temporary file would destroy the victim. The name has to be removed and a new file created.
TEST_F(AsciiList, AHardLinkNamedLikeTheTemporaryFileLeavesItsTargetAlone) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("precious.dat");
    writeBytes(victim, "do not touch");
    // link() fails when the two directories are on different file systems, and then there is
    // nothing to test.
    if (::link(victim.c_str(), native("RELAYDEX.$$$").c_str()) != 0) {
        GTEST_SKIP() << "no hard links across these directories";
    }
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    ASSERT_TRUE(add());
    EXPECT_EQ(readBytesOf(victim), "do not touch");
    EXPECT_EQ(listBytes(), kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n");
}

TEST_F(AsciiList, AListLockedByAnotherRunIsReportedLockedAndLeftAlone) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "to be trimmed" : "to be appended to");
        const std::string existing = kHeader + oldEntries(1, full ? 5 : 2);
        writeBytes(native("LASTCALL.ASC"), existing);
        // No waiting for the lock: its holder is this very test, which gives it up only after
        // add() has returned.
        run().io.lockWaitSeconds = 0;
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

TEST_F(AsciiList, AnAbortDuringANewListLeavesNoListAndNoTemporaryFile) {
    // Pressed as the list is created, acted on before its bytes are written.
    whenShown("- Creating ", [&] { platform::pushKey(run().keys, platform::kKeyCtrlC); });
    EXPECT_EQ(exitCodeOf([&] { add(); }), 5);
    EXPECT_FALSE(exists(native("LASTCALL.ASC")));
    // Anything at all in the directory is a failure, as the test began with it empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

TEST_F(AsciiList, AnAbortAtAnyStepLeavesTheListClosedUnlockedAndWhole) {
    for (const bool full : {false, true}) {
        const std::string existing = kHeader + oldEntries(1, full ? 5 : 2);
        const std::string added = full ? kHeader + oldEntries(2, 5) + kRemoteLine + "\r\n"
                                       : existing + kRemoteLine + "\r\n";
        bool aborted = true;
        int after = 0;
        // The key goes in after the n-th status line; the next one acts on it.
        while (aborted) {
            ++after;
            SCOPED_TRACE(std::string(full ? "trimmed" : "appended to") + ", abort after line " +
                         std::to_string(after));
            writeBytes(native("LASTCALL.ASC"), existing);
            // A fresh run for each round, without the shown lines and the key of the one before.
            t = makeTestRun();
            // The empty prefix matches any line, so the occurrence is simply the number of the
            // line.
            whenShown(
                "", [this] { platform::pushKey(run().keys, platform::kKeyCtrlC); }, after);
            const std::size_t handlesBefore = openHandleCount();
            aborted = exitCodeOf([&] { add(); }) == 5;
            EXPECT_EQ(openHandleCount(), handlesBefore);
            const int other = ::open(native("LASTCALL.ASC").c_str(), O_RDONLY);
            ASSERT_GE(other, 0);
            // Succeeds only if the aborted run has given up its lock, which the list's next user
            // depends on.
            EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
            ::close(other);
            const std::string bytes = listBytes();
            // The two permitted states. A list already trimmed but without the new entry would
            // match neither.
            EXPECT_TRUE(bytes == existing || bytes == added) << bytes.size() << " bytes";
            EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
        }
        // Only a key after the last line found nothing left to stop.
        EXPECT_EQ(shown().size(), static_cast<std::size_t>(after));
        EXPECT_EQ(listBytes(), added);
    }
}

}  // namespace
}  // namespace mailer_test
