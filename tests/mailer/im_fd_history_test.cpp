/*
 * Checks the writers that put a caller into the inbound history of InterMail or FrontDoor and into
 * the lastcaller file the two share. A call first writes the 84-byte lastcaller record, then
 * appends a 102-byte entry to the history, or creates the history with a 102-byte header in front.
 * This order shows in the messages and in what a failure leaves behind. The tests read the files
 * back at fixed offsets, then cover missing, locked and short-written files, and finally another
 * writer that appends at the same time.
 */
#include "mailer/im_fd_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "concurrent_append.h"
#include "mailer_fixtures.h"
#include "support/system_files.h"

namespace mailer_test {
namespace {

enum class Writer { InterMail, FrontDoor };

const char* nameOf(Writer writer) {
    return writer == Writer::InterMail ? "InterMail" : "FrontDoor";
}

// The date-time record as its six words.
std::vector<unsigned> wordsOf(std::string_view record) {
    std::vector<unsigned> words;
    // Stops before a lone last byte, so a record of odd length loses that byte and an empty one
    // gives no words; 12 bytes give six.
    for (std::size_t at = 0; at + 1 < record.size(); at += 2) words.push_back(le16(record, at));
    return words;
}

// The length is given because the bytes include zeros; without it the string would end after the
// first byte.
const std::string kHeaderBytes("\x01\x00\x7F\x00\xFF\x80\x00\x2A", 8);

class ImFdHistory : public MailerTest {
  protected:
    void SetUp() override {
        headerBytes = kHeaderBytes;
        // The writers need a lastcaller file that already exists, so an empty one is there from
        // the start.
        writeBytes(native("LASTCALL.FD"), "");
    }

    // Passes third as the second target argument for InterMail and as the fourth for FrontDoor,
    // where it becomes the task byte at offset 89 of header and entry.
    bool add(Writer writer, const CallerRecord& caller, int third = 3, bool userDefined = false) {
        if (writer == Writer::InterMail) {
            return ADDTOIMHIS(run(), caller,
                              target(name("INBOUND.HIS"), third, name("LASTCALL.FD")), userDefined);
        }
        return ADDTOFDHIS(run(), caller, target(name("INBOUND.HIS"), 0, name("LASTCALL.FD"), third),
                          userDefined);
    }

    // The one entry written into an empty existing history.
    std::string entryFor(Writer writer, const CallerRecord& caller, bool userDefined = false) {
        // A file that exists gets no header even if it is empty, so what is read back is the
        // 102-byte entry alone.
        writeBytes(native("INBOUND.HIS"), "");
        EXPECT_TRUE(add(writer, caller, 3, userDefined));
        return readBytesOf(native("INBOUND.HIS"));
    }

    std::string lastcallerFor(const CallerRecord& caller, bool userDefined = false) {
        // Emptying the file first makes the result exactly one record, as the writer leaves old
        // bytes behind the record in place.
        writeBytes(native("LASTCALL.FD"), "");
        EXPECT_TRUE(TOFDIMLAST(run(), caller, target("", 0, name("LASTCALL.FD")), userDefined));
        return readBytesOf(native("LASTCALL.FD"));
    }
};

TEST(Unix2Borla, GivesSixWordsOfTheLocalDateAndTime) {
    EXPECT_EQ(wordsOf(UNIX2BORLA(stampOf(1996, 3, 5, 14, 7, 9))),
              (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
    // Stamp 0 must give midnight of 1 January 1970, so no offset from UTC may enter the result
    // here.
    EXPECT_EQ(wordsOf(UNIX2BORLA(0)), (std::vector<unsigned>{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(wordsOf(UNIX2BORLA(stampOf(2030, 12, 31, 23, 59, 59))),
              (std::vector<unsigned>{2030, 12, 31, 23, 59, 59}));
    EXPECT_EQ(UNIX2BORLA(0).size(), 12u);
}

TEST_F(ImFdHistory, EntryFieldsOfBothMailers) {
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
        SCOPED_TRACE(nameOf(writer));
        const std::string entry = entryFor(writer, remoteCall());
        ASSERT_EQ(entry.size(), 102u);
        EXPECT_EQ(wordsOf(entry.substr(0, 12)), (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
        EXPECT_EQ(le16(entry, 12), 100u);
        EXPECT_EQ(le16(entry, 14), 28800u);
        EXPECT_EQ(le16(entry, 16), 42u);
        EXPECT_EQ(le16(entry, 18), 150u);
        const Counted callerText = countedAt(entry, 20, 30);
        EXPECT_EQ(callerText.length, 23u);
        EXPECT_EQ(callerText.area, padded("OnL:Harald Brenner (34)", 30));
        EXPECT_EQ(entry.substr(92, 4), std::string(4, '\0'));
        EXPECT_EQ(le32(entry, 96), 150u * 1024);
        EXPECT_EQ(le16(entry, 100), 7u);
        // The length byte is at 51 and the area starts at 52. InterMail's 40 characters reach to
        // byte 91; FrontDoor's 37 end at 88 and leave room for the task byte at 89 and the seconds
        // at 90.
        const std::size_t cityArea = writer == Writer::InterMail ? 40 : 37;
        const Counted city = countedAt(entry, 51, cityArea);
        EXPECT_EQ(city.length, 18u);
        EXPECT_EQ(city.area, padded("Leipzig (D-R-----)", cityArea));
        if (writer == Writer::FrontDoor) {
            EXPECT_EQ(byteAt(entry, 89), 3u);
            // Login to logout is 42 minutes and 30 seconds: the word at 16 keeps 42, this one
            // 2550.
            EXPECT_EQ(le16(entry, 90), 42u * 60 + 30);
        }
    }
}

TEST_F(ImFdHistory, CallerAndCityTextsAreFittedToTheirWidths) {
    struct Row {
        const char* what;
        std::string name;
        std::string city;
        std::uint32_t bps;
        int age;
        bool userDefined;
        std::string callerText;
        std::string imCity;
        std::string fdCity;
    };
    // With a blank and the ten characters of flags this makes 36, one less than FrontDoor's 37.
    const std::string city25 = "Castrop-Rauxel Suedstadt.";
    // With the flags this makes 41 characters, too many for InterMail's 40 and FrontDoor's 37. A
    // text too long keeps the width less two and gets two dots: 38 + 2 and 35 + 2.
    const std::string city30 = "Wolfratshausen an der Loisach.";
    const std::string city30Flags = city30 + " (D-R-----)";
    // The first name needs 4 + 25 + 5 = 34 characters in an area of 30, so 28 are kept and the
    // dots follow. A speed of 0 turns "OnL:" into "Loc:". User-defined texts get no prefix, age or
    // flags, and lose their outer blanks.
    const Row rows[] = {
        {"name of 25 characters with its age cut", "Friedrich Wilhelm Mueller", "Leipzig", 9600, 42,
         false, "OnL:Friedrich Wilhelm Muelle..", "Leipzig (D-R-----)", "Leipzig (D-R-----)"},
        {"city of 25 characters fits both widths", "Harald Brenner", city25, 9600, 34, false,
         "OnL:Harald Brenner (34)", city25 + " (D-R-----)", city25 + " (D-R-----)"},
        {"city of 30 characters cut to each width", "Harald Brenner", city30, 9600, 34, false,
         "OnL:Harald Brenner (34)", city30Flags.substr(0, 38) + "..",
         city30Flags.substr(0, 35) + ".."},
        {"empty city and name", "", "", 0, 34, false, "Loc: (34)", "(D-R-----)", "(D-R-----)"},
        {"control bytes are kept as they are", "Harald\x1B[2J", "Lei\r\npzig\x7F", 9600, 34, false,
         "OnL:Harald\x1B[2J (34)", "Lei\r\npzig\x7F (D-R-----)", "Lei\r\npzig\x7F (D-R-----)"},
        {"user-defined texts alone", "Sysop Notice", " Maintenance ", 0, 34, true, "Sysop Notice",
         "Maintenance", "Maintenance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CallerRecord caller = remoteCall();
        caller.userName = row.name;
        caller.city = row.city;
        caller.bps = row.bps;
        caller.age = row.age;
        for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
            SCOPED_TRACE(nameOf(writer));
            const std::string entry = entryFor(writer, caller, row.userDefined);
            ASSERT_EQ(entry.size(), 102u);
            const Counted callerText = countedAt(entry, 20, 30);
            EXPECT_EQ(callerText.length, row.callerText.size());
            // Compares the whole area and not just the counted characters, so that the filler
            // behind the text is checked as well.
            EXPECT_EQ(callerText.area, padded(row.callerText, 30));
            const std::string& cityText = writer == Writer::InterMail ? row.imCity : row.fdCity;
            const std::size_t cityArea = writer == Writer::InterMail ? 40 : 37;
            const Counted city = countedAt(entry, 51, cityArea);
            EXPECT_EQ(city.length, cityText.size());
            EXPECT_EQ(city.area, padded(cityText, cityArea));
        }
    }
}

TEST_F(ImFdHistory, SpeedWordIsCappedAndTimesPassMidnight) {
    CallerRecord caller = remoteCall();
    caller.bps = 115200;
    caller.downloadKilobytes = 70000;  // 71680000 bytes; the kilobyte word keeps 70000 - 65536
    caller.loginTime = stampOf(1996, 3, 5, 23, 59, 30);
    caller.logoutTime = stampOf(1996, 3, 6, 0, 0, 45);
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
        SCOPED_TRACE(nameOf(writer));
        const std::string entry = entryFor(writer, caller);
        // The speed stops at 65535, whereas the kilobytes below wrap to 4464; the 32-bit byte
        // count at 96 still holds the full volume.
        EXPECT_EQ(le16(entry, 14), 65535u);
        // 75 seconds online count as one whole minute. The logout falls on the next day, so the
        // difference must come from full stamps and not from clock times.
        EXPECT_EQ(le16(entry, 16), 1u);
        EXPECT_EQ(le16(entry, 18), 70000u - 65536);
        EXPECT_EQ(le32(entry, 96), 70000u * 1024);
        if (writer == Writer::FrontDoor) {
            EXPECT_EQ(le16(entry, 90), 75u);
        }
    }
    const std::string record = lastcallerFor(caller);
    EXPECT_EQ(le16(record, 74), 65535u);
    EXPECT_EQ(le16(record, 76), 1u);
    EXPECT_EQ(le16(record, 78), 70000u - 65536);
}

TEST_F(ImFdHistory, SecondsOnlineKeepTheirLowSixteenBits) {
    CallerRecord caller = remoteCall();
    caller.loginTime = stampOf(1996, 3, 5, 0, 0, 0);
    caller.logoutTime = stampOf(1996, 3, 5, 20, 0, 0);  // 72000 seconds
    const std::string entry = entryFor(Writer::FrontDoor, caller);
    // 20 hours wrap to 6464 seconds, while the word for the minutes holds 1200 and stays exact.
    EXPECT_EQ(le16(entry, 90), 72000u - 65536);
    EXPECT_EQ(le16(entry, 16), 1200u);
}

TEST_F(ImFdHistory, UserDefinedEntryHasOnlyTheTextsAndTheTime) {
    const CallerRecord caller =
        userDefinedCall("Sysop Notice", "Maintenance", stampOf(1996, 3, 5, 14, 7, 9));
    const std::string entry = entryFor(Writer::InterMail, caller, true);
    EXPECT_EQ(wordsOf(entry.substr(0, 12)), (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
    // Bytes 12 to 19 are the four number words; 92 to 101 are four zero bytes, the byte count and
    // the number of downloads. With no call behind the entry they stay zero.
    EXPECT_EQ(entry.substr(12, 8), std::string(8, '\0'));
    EXPECT_EQ(entry.substr(92, 10), std::string(10, '\0'));
}

TEST_F(ImFdHistory, LastcallerRecordLayout) {
    const std::string record = lastcallerFor(remoteCall());
    // Two counted fields of 31 and 41 bytes, four words and a 32-bit stamp: 72 + 8 + 4 = 84.
    ASSERT_EQ(record.size(), 84u);
    const Counted callerText = countedAt(record, 0, 30);
    EXPECT_EQ(callerText.length, 23u);
    EXPECT_EQ(callerText.area, padded("OnL:Harald Brenner (34)", 30));
    const Counted city = countedAt(record, 31, 40);
    EXPECT_EQ(city.length, 18u);
    EXPECT_EQ(city.area, padded("Leipzig (D-R-----)", 40));
    EXPECT_EQ(le16(record, 72), 100u);
    EXPECT_EQ(le16(record, 74), 28800u);
    EXPECT_EQ(le16(record, 76), 42u);
    EXPECT_EQ(le16(record, 78), 150u);
    // Here the login is a single Unix stamp, unlike the six words in the histories.
    EXPECT_EQ(le32(record, 80), stampOf(1996, 3, 5, 14, 7, 9));
}

TEST_F(ImFdHistory, LastcallerFileKeepsItsBytesBehindTheRecord) {
    std::string existing;
    // Values 0 to 199 make each byte tell its position, so a shifted rest would show.
    for (int i = 0; i < 200; ++i) existing += static_cast<char>(i);
    writeBytes(native("LASTCALL.FD"), existing);
    ASSERT_TRUE(TOFDIMLAST(run(), remoteCall(), target("", 0, name("LASTCALL.FD")), false));
    const std::string after = readBytesOf(native("LASTCALL.FD"));
    ASSERT_EQ(after.size(), 200u);
    EXPECT_EQ(after.substr(84), existing.substr(84));
    EXPECT_EQ(shown(),
              (std::vector<std::string>{
                  "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file",
                  "- Opening lastcaller file " + name("LASTCALL.FD"),
                  "- Writing 84 bytes to file",
                  "- Closing lastcaller file",
              }));
    // Comes last because lastcallerFor empties the file and adds messages of its own. The equal
    // bytes show that the record does not depend on the old content.
    EXPECT_EQ(after.substr(0, 84), lastcallerFor(remoteCall()));
}

TEST_F(ImFdHistory, NewFrontDoorHistoryGetsHeaderAndEntryInOneWrite) {
    // The clock is set a year after the login, so that the header's time, taken from the clock,
    // cannot be confused with the entry's. The fraction is dropped: 19.87 gives second 19.
    t->now = platform::LocalTime{1997, 4, 28, 22 * 3600 + 13 * 60 + 19.87};
    ASSERT_TRUE(add(Writer::FrontDoor, remoteCall(), 3));
    const std::string history = readBytesOf(native("INBOUND.HIS"));
    ASSERT_EQ(history.size(), 204u);
    EXPECT_EQ(wordsOf(history.substr(0, 12)), (std::vector<unsigned>{1997, 4, 28, 22, 13, 19}));
    EXPECT_EQ(history.substr(12, 8), kHeaderBytes);
    EXPECT_EQ(history.substr(20, 69), std::string(69, '\0'));
    EXPECT_EQ(byteAt(history, 89), 3u);
    EXPECT_EQ(history.substr(90, 12), std::string(12, '\0'));
    // The entry carries the task at its own byte 89, as the header does; in the file that is byte
    // 191.
    EXPECT_EQ(byteAt(history, 102 + 89), 3u);
    EXPECT_EQ(wordsOf(history.substr(102, 12)), (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
    EXPECT_EQ(shown(),
              (std::vector<std::string>{
                  "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file",
                  "- Opening lastcaller file " + name("LASTCALL.FD"),
                  "- Writing 84 bytes to file",
                  "- Closing lastcaller file",
                  "+ Attempting to add entry to FrontDoor's inbound history",
                  "? Inbound history " + name("INBOUND.HIS") + " cannot be found, creating new one",
                  "- Writing 204 bytes to file",
                  "- Closing inbound history",
              }));
}

TEST_F(ImFdHistory, NewInterMailHistoryHeaderHasNoTaskNumber) {
    ASSERT_TRUE(add(Writer::InterMail, remoteCall(), 3));
    const std::string history = readBytesOf(native("INBOUND.HIS"));
    ASSERT_EQ(history.size(), 204u);
    EXPECT_EQ(wordsOf(history.substr(0, 12)), (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
    EXPECT_EQ(history.substr(12, 8), kHeaderBytes);
    // Byte 89 of the header stays zero although 3 was passed.
    EXPECT_EQ(history.substr(20, 82), std::string(82, '\0'));
    // InterMail's city text runs over byte 89.
    EXPECT_EQ(countedAt(history, 102 + 51, 40).area, padded("Leipzig (D-R-----)", 40));
}

TEST_F(ImFdHistory, ExistingHistoryGetsTheEntryAtItsEnd) {
    const std::string existing = std::string(102, '\x33') + std::string(102, '\x44');
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
        SCOPED_TRACE(nameOf(writer));
        writeBytes(native("INBOUND.HIS"), existing);
        // Messages pile up across the loop, and the indexes below count from the start of one
        // call: four lines for the lastcaller file, then four for the history.
        t->shown.clear();
        ASSERT_TRUE(add(writer, remoteCall()));
        const std::string after = readBytesOf(native("INBOUND.HIS"));
        ASSERT_EQ(after.size(), 306u);
        EXPECT_EQ(after.substr(0, 204), existing);
        EXPECT_EQ(le16(after, 204), 1996u);
        ASSERT_EQ(shown().size(), 8u);
        EXPECT_EQ(shown()[5], "- Opening inbound history " + name("INBOUND.HIS"));
        EXPECT_EQ(shown()[6], "- Writing 102 bytes to file");
        EXPECT_EQ(shown()[7], "- Closing inbound history");
    }
}

TEST_F(ImFdHistory, MissingLastcallerFileWritesNothingAnywhere) {
    // SetUp made the file, so it has to go first. The writer updates a lastcaller file but does
    // not start one, and without it the history is not created either.
    platform::deleteFile(platform::NameResolver{}, name("LASTCALL.FD"));
    EXPECT_FALSE(add(Writer::FrontDoor, remoteCall()));
    EXPECT_FALSE(exists(native("LASTCALL.FD")));
    EXPECT_FALSE(exists(native("INBOUND.HIS")));
    EXPECT_EQ(shown(),
              (std::vector<std::string>{
                  "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file",
                  "? Could not find lastcaller file " + name("LASTCALL.FD"),
              }));
}

TEST_F(ImFdHistory, LockedLastcallerFileLeavesTheHistoryAlone) {
    platform::deleteFile(platform::NameResolver{}, name("LASTCALL.FD"));
    makeUnopenable(native("LASTCALL.FD"));
    writeBytes(native("INBOUND.HIS"), std::string(102, 'h'));
    // The lastcaller file comes before the history, so a failure there returns false with the old
    // history untouched.
    EXPECT_FALSE(add(Writer::InterMail, remoteCall()));
    EXPECT_EQ(readBytesOf(native("INBOUND.HIS")), std::string(102, 'h'));
    EXPECT_EQ(shown().back(),
              "? Unable to open lastcaller file " + name("LASTCALL.FD") + ", it's locked");
}

TEST_F(ImFdHistory, LockedHistoryReturnsFalseAfterTheLastcallerRecord) {
    makeUnopenable(native("INBOUND.HIS"));
    EXPECT_FALSE(add(Writer::FrontDoor, remoteCall()));
    // The first step is not undone: the record is complete even though the history got no entry
    // and the call returned false.
    EXPECT_EQ(readBytesOf(native("LASTCALL.FD")).size(), 84u);
    EXPECT_EQ(shown().back(),
              "? Unable to open inbound history " + name("INBOUND.HIS") + ", it's locked");
}

TEST_F(ImFdHistory, HistoryThatCannotBeCreatedEndsTheRun) {
    // The directory NOWHERE does not exist, so the history can be neither opened nor created.
    // Unlike a lock, this ends the program, with exit code 5.
    const std::string history = dir.path.string() + "\\NOWHERE\\INBOUND.HIS";
    EXPECT_EQ(exitCodeOf([&] {
                  ADDTOIMHIS(run(), remoteCall(), target(history, 1, name("LASTCALL.FD")), false);
              }),
              5);
    EXPECT_NE(std::find(shown().begin(), shown().end(),
                        "! Unable to create new inbound history " + history + ", exiting..."),
              shown().end());
}

TEST_F(ImFdHistory, ShortWriteToAnExistingHistoryLeavesItsOldLength) {
    const std::string existing = std::string(102, '\x33') + std::string(102, '\x44');
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
        SCOPED_TRACE(nameOf(writer));
        writeBytes(native("INBOUND.HIS"), existing);
        t->shown.clear();
        // The entry of 102 bytes is cut at 90, and the part that got through has to be removed
        // again to bring the file back to 204.
        run().io.maxBytesPerWrite = 90;  // the 84-byte lastcaller record still fits
        EXPECT_EQ(exitCodeOf([&] { add(writer, remoteCall()); }), 5);
        // Lifts the limit, so that the next round starts with normal writes.
        run().io = platform::FileIo{};
        EXPECT_EQ(readBytesOf(native("INBOUND.HIS")), existing);
        ASSERT_GE(shown().size(), 8u);
        EXPECT_EQ(shown()[6], "- Writing 102 bytes to file");
        EXPECT_EQ(shown()[7], "! Error while writing to file, exiting...");
    }
}

TEST_F(ImFdHistory, ShortWriteToANewHistoryLeavesNoHeaderlessFile) {
    // 150 lets the 84-byte record through and cuts the 204 bytes of the new history after the
    // header and 48 bytes of the entry. The file just created must then be gone.
    run().io.maxBytesPerWrite = 150;
    EXPECT_EQ(exitCodeOf([&] { add(Writer::FrontDoor, remoteCall()); }), 5);
    run().io = platform::FileIo{};
    EXPECT_FALSE(exists(native("INBOUND.HIS")));
    EXPECT_NE(
        std::find(shown().begin(), shown().end(), "! Error while writing to file, exiting..."),
        shown().end());
}

TEST_F(ImFdHistory, ShortWriteToTheLastcallerFileEndsTheRun) {
    // 50 is less than the 84 bytes of the first record, so the run ends before the history is
    // touched, and the error is the fourth message.
    run().io.maxBytesPerWrite = 50;
    EXPECT_EQ(exitCodeOf([&] { add(Writer::InterMail, remoteCall()); }), 5);
    run().io = platform::FileIo{};
    EXPECT_FALSE(exists(native("INBOUND.HIS")));
    ASSERT_GE(shown().size(), 4u);
    EXPECT_EQ(shown()[3], "! Error while writing to file, exiting...");
}

TEST_F(ImFdHistory, EntryAppendedByTheMailerJustBeforeOurWriteSurvives) {
    struct Row {
        const char* what;
        bool historyExists;
    };
    const Row rows[] = {{"existing history", true}, {"history created by this call", false}};
    const std::string header(102, '\x01');
    const std::string theirs(102, '\xEE');
    for (const Row& row : rows) {
        for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
            SCOPED_TRACE(std::string(row.what) + ", " + nameOf(writer));
            platform::deleteFile(platform::NameResolver{}, name("INBOUND.HIS"));
            if (row.historyExists) writeBytes(native("INBOUND.HIS"), header);
            // The announced size tells which case the writer has seen: 102 for an entry alone, 204
            // with a header. The hook fires on that message, before the write itself.
            const std::string ours = row.historyExists ? "- Writing 102 " : "- Writing 204 ";
            // Our seek is done; the mailer appends before our write goes out.
            whenShown(ours, [&] { appendAsAnotherWriter(native("INBOUND.HIS"), theirs); });
            ASSERT_TRUE(add(writer, remoteCall()));
            const std::string history = readBytesOf(native("INBOUND.HIS"));
            // In the second row the file is no longer empty when our write comes, so our header is
            // left out: their 102 bytes plus our 102, and not 306.
            const std::string before = row.historyExists ? header + theirs : theirs;
            // A history the mailer made meanwhile keeps its own header.
            ASSERT_EQ(history.size(), before.size() + 102);
            EXPECT_EQ(history.substr(0, before.size()), before);
            const std::size_t entryAt = history.size() - 102;
            EXPECT_EQ(wordsOf(history.substr(entryAt, 12)),
                      (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}));
        }
    }
}

TEST_F(ImFdHistory, EntriesOfAConcurrentWriterAreNeverOverwritten) {
    // The exact count below needs appends that the system keeps whole; where it does not, a
    // failure would say nothing about the writers.
    if (!appendsLandWholeBesideAnotherWriter()) {
        GTEST_SKIP() << "this system's appends beside another writer's are not whole";
    }
    const std::string header(102, '\x01');
    const std::string theirs(102, '\xEE');
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor}) {
        SCOPED_TRACE(nameOf(writer));
        writeBytes(native("INBOUND.HIS"), header);
        constexpr int kOurs = 300;
        std::uint64_t theirCount = 0;
        {
            // The block ends the other writer's life before the file is read. finish gives the
            // number of records it appended, and UINT64_MAX is treated as a failure.
            ConcurrentAppender other(native("INBOUND.HIS"), theirs);
            for (int i = 0; i < kOurs; ++i) ASSERT_TRUE(add(writer, remoteCall()));
            theirCount = other.finish();
        }
        ASSERT_NE(theirCount, UINT64_MAX);
        const std::string history = readBytesOf(native("INBOUND.HIS"));
        // One header, 300 entries of ours and the other writer's records: an overwritten record
        // would make the file shorter than this sum.
        ASSERT_EQ(history.size(), (1 + kOurs + theirCount) * 102);
        EXPECT_EQ(history.substr(0, 102), header);
        std::uint64_t ours = 0;
        for (std::size_t at = 102; at < history.size(); at += 102) {
            const std::string block = history.substr(at, 102);
            if (block == theirs) continue;
            // Checks both ends of the block, the date at 0 and the 7 downloads at 100, so that
            // foreign bytes at either end are caught.
            ASSERT_EQ(wordsOf(block.substr(0, 12)), (std::vector<unsigned>{1996, 3, 5, 14, 7, 9}))
                << "torn entry at " << at;
            ASSERT_EQ(le16(block, 100), 7u) << "torn entry at " << at;
            ++ours;
        }
        EXPECT_EQ(ours, static_cast<std::uint64_t>(kOurs));
    }
}

}  // namespace
}  // namespace mailer_test
