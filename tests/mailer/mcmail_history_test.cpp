/*
 * The tests run ADDTOMCHIS against a real history file and check both the bytes it appends, a
 * record of 202, and the lines it reports. Where only the record matters, entryFor empties the
 * file first, so the record starts at offset 0 and its fields can be read at fixed offsets. The
 * other tests prepare the file themselves, to show that earlier content stays, that a missing or
 * locked file is refused and that a short write leaves no part behind. The last two put a second
 * writer beside ours and look for lost or torn records.
 */
#include "mailer/mcmail_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "concurrent_append.h"
#include "mailer_fixtures.h"
#include "support/system_files.h"

namespace mailer_test {
namespace {

class McMailHistory : public MailerTest {
  protected:
    // Writes one entry into a new, empty history and gives the history's bytes.
    std::string entryFor(const CallerRecord& caller, bool userDefined) {
        // The file has to exist before the call, because the writer refuses a history that is
        // missing. Emptying it also lets a test call this in a loop and still find its record at
        // offset 0.
        writeBytes(native("MCMAIL2.INH"), "");
        // This is an EXPECT because the ASSERT macros return without a value and so cannot stand
        // in a function that returns a string.
        EXPECT_TRUE(ADDTOMCHIS(run(), caller, target(name("MCMAIL2.INH"), 2), userDefined));
        return readBytesOf(native("MCMAIL2.INH"));
    }

    void expectText(const std::string& entry, std::size_t offset, const std::string& area,
                    unsigned length) {
        SCOPED_TRACE("text field at offset " + std::to_string(offset));
        // A text field takes 41 bytes, a length byte and an area of 40. So the fields at 14, 55,
        // 96 and 137 follow one another, and the last ends at 178.
        const Counted field = countedAt(entry, offset, 40);
        EXPECT_EQ(field.length, length);
        EXPECT_EQ(field.area, padded(area, 40));
    }
};

TEST_F(McMailHistory, RemoteCallGivesEveryFieldOfTheEntry) {
    const std::string entry = entryFor(remoteCall(), false);

    // Stops the test on a wrong size, since the reads below rely on fixed offsets up to the end at
    // 191 + 11 = 202.
    ASSERT_EQ(entry.size(), 202u);
    EXPECT_EQ(entry.substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(le32(entry, 2), 28800u);
    EXPECT_EQ(le32(entry, 6), 7u);
    EXPECT_EQ(le32(entry, 10), 150u * 1024);
    expectText(entry, 14, "D-R-----", 8);
    expectText(entry, 55, "OnL@100", 7);
    expectText(entry, 96, "Leipzig", 7);
    expectText(entry, 137, "Harald Brenner (34)", 19);
    // The clock time and the date carry a length byte too, but in areas of just their size: 178 +
    // 1 + 5 = 184 and 190 + 1 + 11 = 202.
    EXPECT_EQ(byteAt(entry, 178), 5u);
    EXPECT_EQ(entry.substr(179, 5), "14:07");
    EXPECT_EQ(le16(entry, 184), 42u);
    EXPECT_EQ(entry.substr(186, 4), std::string(4, '\0'));
    EXPECT_EQ(byteAt(entry, 190), 11u);
    EXPECT_EQ(entry.substr(191, 11), "05 Mar 1996");
}

TEST_F(McMailHistory, ReportsEachStepAndReturnsTrue) {
    writeBytes(native("MCMAIL2.INH"), "");
    ASSERT_TRUE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
    // The whole list is compared, so an extra, missing or reordered line fails the test as well.
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to McMail's inbound history",
                           "- Opening McMail's inbound history " + name("MCMAIL2.INH"),
                           "- Writing 202 bytes to file",
                           "- Closing McMail's inbound history",
                       }));
}

TEST_F(McMailHistory, LocalCallHasNoSpeedAndTheLocalPrefix) {
    CallerRecord caller = remoteCall();
    // A speed of 0 makes the call a local one, which changes the prefix before the @ from OnL to
    // Loc.
    caller.bps = 0;
    const std::string entry = entryFor(caller, false);
    EXPECT_EQ(le32(entry, 2), 0u);
    expectText(entry, 55, "Loc@100", 7);
}

TEST_F(McMailHistory, UserDefinedModeLeavesOutConnectionAndAge) {
    const CallerRecord caller =
        userDefinedCall("Sysop Notice", "Maintenance", stampOf(1996, 3, 5, 14, 7, 9));
    const std::string entry = entryFor(caller, true);

    ASSERT_EQ(entry.size(), 202u);
    EXPECT_EQ(le32(entry, 2), 0u);
    EXPECT_EQ(le32(entry, 6), 0u);
    EXPECT_EQ(le32(entry, 10), 0u);
    // The flags keep their full width of 8 dashes here, while the connection field below is empty
    // with length 0.
    expectText(entry, 14, "--------", 8);
    expectText(entry, 55, "", 0);
    expectText(entry, 96, "Maintenance", 11);
    expectText(entry, 137, "Sysop Notice", 12);
    EXPECT_EQ(entry.substr(179, 5), "14:07");
    EXPECT_EQ(le16(entry, 184), 0u);
    EXPECT_EQ(entry.substr(191, 11), "05 Mar 1996");
}

TEST_F(McMailHistory, CallerTextOfFortyOneCharactersIsCutToThirtyEightAndDots) {
    CallerRecord caller = remoteCall();
    caller.userName = std::string(35, 'N');
    caller.age = 100;  // "NNN...N (100)" is 41 characters
    const std::string entry = entryFor(caller, false);
    // The name, a blank and "(100)" make 35 + 1 + 5 = 41, one more than the area holds. The first
    // 38 characters stay, which are the 35 letters and " (1", and two dots fill the area to 40.
    expectText(entry, 137, std::string(35, 'N') + " (1..", 40);
}

TEST_F(McMailHistory, LengthByteLeavesOutSurroundingBlanksTheAreaKeepsThem) {
    CallerRecord caller = remoteCall();
    caller.city = "  Bad Kissingen";
    const std::string entry = entryFor(caller, false);
    // The text has 15 characters, two of them leading blanks, so the length byte says 13 while the
    // area still starts with the blanks.
    expectText(entry, 96, "  Bad Kissingen", 13);
}

TEST_F(McMailHistory, ControlBytesOfCallerTextsAreKeptAsTheyAre) {
    CallerRecord caller = remoteCall();
    caller.userName = "Harald\r\nBrenner\x1B";
    caller.city = "Lei\x7Fpzig\x07";
    const std::string entry = entryFor(caller, false);
    expectText(entry, 96, "Lei\x7Fpzig\x07", 9);
    // The line end and the escape byte count like other characters: 6 + 2 + 7 + 1 = 16, and 5 more
    // for the age in brackets make 21.
    expectText(entry, 137, "Harald\r\nBrenner\x1B (34)", 21);
}

TEST_F(McMailHistory, MinutesAndClockTimeFromTheTimesOfDay) {
    struct Row {
        const char* what;
        std::uint32_t login;
        std::uint32_t logout;
        unsigned minutes;
        const char* clock;
        const char* date;
    };
    // The minutes come from the seconds of the day and are rounded down. From 23:50 to 00:20 is
    // 1200 - 85800 seconds, modulo 86400 that is 1800, so 30 minutes. From 9:05:59 to 9:06:58 is
    // 59 seconds and gives 0, although the clock's minute changes. Clock time and date are those
    // of the login.
    const Row rows[] = {
        {"over midnight", stampOf(1996, 3, 5, 23, 50, 0), stampOf(1996, 3, 6, 0, 20, 0), 30,
         "23:50", "05 Mar 1996"},
        {"under a minute", stampOf(1999, 12, 31, 9, 5, 59), stampOf(1999, 12, 31, 9, 6, 58), 0,
         "09:05", "31 Dec 1999"},
        {"a whole day counts modulo 24 hours", stampOf(2000, 2, 29, 8, 0, 0),
         stampOf(2000, 3, 1, 8, 1, 0), 1, "08:00", "29 Feb 2000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CallerRecord caller = remoteCall();
        caller.loginTime = row.login;
        caller.logoutTime = row.logout;
        const std::string entry = entryFor(caller, false);
        EXPECT_EQ(le16(entry, 184), row.minutes);
        EXPECT_EQ(entry.substr(179, 5), row.clock);
        EXPECT_EQ(entry.substr(191, 11), row.date);
    }
}

TEST_F(McMailHistory, AppendsBehindWhatIsThereAndChangesNothingElse) {
    // These 206 bytes are no multiple of 202 and contain a run of zeros, so a writer that rounded
    // to whole entries or filled a free place would be noticed.
    const std::string existing = std::string(150, '\x5A') + std::string(52, '\0') + "tail";
    writeBytes(native("MCMAIL2.INH"), existing);
    ASSERT_TRUE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
    const std::string after = readBytesOf(native("MCMAIL2.INH"));
    ASSERT_EQ(after.size(), existing.size() + 202);
    EXPECT_EQ(after.substr(0, existing.size()), existing);
    EXPECT_EQ(le32(after, existing.size() + 2), 28800u);
}

TEST_F(McMailHistory, MissingHistoryIsNotCreated) {
    EXPECT_FALSE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
    EXPECT_FALSE(exists(native("MCMAIL2.INH")));
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "+ Attempting to add entry to McMail's inbound history",
                           "? Could not find McMail's inbound history " + name("MCMAIL2.INH"),
                       }));
}

TEST_F(McMailHistory, HistoryThatCannotBeOpenedIsReportedLocked) {
    makeUnopenable(native("MCMAIL2.INH"));
    EXPECT_FALSE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
    // Calling back() on an empty list is undefined, so the test stops here if nothing was
    // reported.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(),
              "? Unable to open inbound history " + name("MCMAIL2.INH") + ", it's locked");
}

TEST_F(McMailHistory, ShortWriteEndsTheRunAndLeavesNoTornEntry) {
    const std::string existing(404, '\x11');
    writeBytes(native("MCMAIL2.INH"), existing);
    // With at most 100 bytes per write the 202 bytes cannot go out at once, which forces the
    // failure after part of the entry may already be in the file.
    run().io.maxBytesPerWrite = 100;
    EXPECT_EQ(
        exitCodeOf([&] { ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false); }),
        5);
    run().io = platform::FileIo{};
    // The two entries' worth of old bytes must be all that is left, so the written part has to be
    // cut off before the run ends.
    EXPECT_EQ(readBytesOf(native("MCMAIL2.INH")), existing);
    const std::vector<std::string> lines = shown();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "- Writing 202 bytes to file");
    EXPECT_EQ(lines[3], "! Error while writing to file, exiting...");
}

TEST_F(McMailHistory, EntryAppendedByTheMailerJustBeforeOurWriteSurvives) {
    const std::string existing(202, '\x11');
    const std::string theirs(202, '\xEE');
    writeBytes(native("MCMAIL2.INH"), existing);
    // Our seek is done; the mailer appends before our write goes out.
    whenShown("- Writing 202 ", [&] { appendAsAnotherWriter(native("MCMAIL2.INH"), theirs); });
    ASSERT_TRUE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
    const std::string history = readBytesOf(native("MCMAIL2.INH"));
    ASSERT_EQ(history.size(), 3u * 202);
    // Their entry keeps its place at 202 and ours follows at 404. Writing at the position sought
    // earlier would have replaced theirs and left only 404 bytes.
    EXPECT_EQ(history.substr(0, 404), existing + theirs);
    EXPECT_EQ(history.substr(404 + 191, 11), "05 Mar 1996");
}

TEST_F(McMailHistory, EntriesOfAConcurrentWriterAreNeverOverwritten) {
    // Where the system itself does not keep such appends whole, a torn entry would say nothing
    // about ADDTOMCHIS.
    if (!appendsLandWholeBesideAnotherWriter()) {
        GTEST_SKIP() << "this system's appends beside another writer's are not whole";
    }
    writeBytes(native("MCMAIL2.INH"), "");
    const std::string theirs(202, '\xEE');
    constexpr int kOurs = 300;
    std::uint64_t theirCount = 0;
    {
        // The inner block ends the other writer before the file is read, also when an ASSERT in
        // the loop leaves the test early.
        ConcurrentAppender other(native("MCMAIL2.INH"), theirs);
        for (int i = 0; i < kOurs; ++i) {
            ASSERT_TRUE(ADDTOMCHIS(run(), remoteCall(), target(name("MCMAIL2.INH"), 2), false));
        }
        theirCount = other.finish();
    }
    // The count goes into the size calculation below, so the value that finish() must not give is
    // ruled out first.
    ASSERT_NE(theirCount, UINT64_MAX);
    const std::string history = readBytesOf(native("MCMAIL2.INH"));
    ASSERT_EQ(history.size(), (kOurs + theirCount) * 202);
    std::uint64_t ours = 0;
    // The size was found to be a multiple of 202, so each step takes a whole block. A block that
    // is not exactly theirs must be ours, which is checked at its start, its speed and its date at
    // the very end.
    for (std::size_t at = 0; at < history.size(); at += 202) {
        const std::string block = history.substr(at, 202);
        if (block == theirs) continue;
        ASSERT_EQ(block.substr(0, 2), std::string(2, '\0')) << "torn entry at " << at;
        ASSERT_EQ(le32(block, 2), 28800u) << "torn entry at " << at;
        ASSERT_EQ(block.substr(191, 11), "05 Mar 1996") << "torn entry at " << at;
        ++ours;
    }
    EXPECT_EQ(ours, static_cast<std::uint64_t>(kOurs));
}

}  // namespace
}  // namespace mailer_test
