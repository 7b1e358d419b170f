/*
 * Runs the userbase lookup on small index and data files and checks its result, the lines it
 * shows, its progress window and the descriptors left open. The lookup turns the caller's name
 * into a key, scans the eight-byte index entries for it, and takes the position of the match as
 * the record number in the data file. The stored name must then agree before the download figures
 * are set. Failures come in two kinds: a reported one gives false, while a short read ends the run
 * with exit code 5. Some tests call the scan alone, with a handle and an index size of their own
 * choosing.
 */
#include "bbsdata/userbase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bbs_fixtures.h"
#include "codecs/binary.h"
#include "codecs/crc32.h"
#include "codecs/shared_open.h"
#include "platform/files.h"
#include "status/progress.h"
#include "status/windows.h"

using namespace bbsfix;

namespace {

// "Abc" folds to "ABC", whose key 5C7CFCB7 is stored as these bytes.
const std::string kAbcIndexEntry = std::string("\xB7\xFC\x7C\x5C", 4) + "\xEE\xEE\xEE\xEE";

// Filler keys for entries that must not match. They serve only as long as they differ from the key
// of the name being looked up.
constexpr std::uint32_t kOtherKeyA = 0x11111111;
constexpr std::uint32_t kOtherKeyB = 0x22222222;

// `entries` index entries, John Doe's key at `position` and other keys elsewhere.
std::string indexWithJohnAt(std::size_t position, std::size_t entries) {
    // The position must be below the number of entries, since the key is written into the vector
    // unchecked. To put the key in the last entry, callers pass position + 1 as the count.
    std::vector<std::uint32_t> keys(entries, kOtherKeyA);
    keys[position] = nameKey("John Doe");
    return indexOf(keys);
}

// JAMCRC is CRC-32 without the final inversion. The usual check value of "123456789" is CBF43926,
// and its complement 340BC6D9 is the key expected here; for the same reason an empty name gives
// FFFFFFFF and not 0. The three spellings of Abc share one key because the name is upper-cased
// first.
TEST(NameKey, IsJamcrcOfTheUpperCasedName) {
    struct Row {
        const char* name;
        std::uint32_t key;
    };
    for (const Row& row : {Row{"Abc", 0x5C7CFCB7}, Row{"ABC", 0x5C7CFCB7}, Row{"aBc", 0x5C7CFCB7},
                           Row{"", 0xFFFFFFFF}, Row{"123456789", 0x340BC6D9}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nameKey(row.name), row.key);
    }
}

TEST(NameKey, FourCp437LettersFoldToTheirCapitals) {
    struct Row {
        const char* lower;
        const char* upper;
        const char* folded;
    };
    // The letters are ü, é, ä and ö, written as their CP437 bytes. A hex escape takes in every hex
    // digit that follows it, so these literals work because the next letter is not one of A to F;
    // a name where it is would need its literal split.
    for (const Row& row :
         {Row{"M\x81ller", "M\x9Aller", "M\x9ALLER"}, Row{"Ren\x82", "Ren\x90", "REN\x90"},
          Row{"B\x84r", "B\x8Er", "B\x8ER"}, Row{"K\x94nig", "K\x99nig", "K\x99NIG"}}) {
        SCOPED_TRACE(row.folded);
        EXPECT_EQ(nameKey(row.lower), nameKey(row.upper));
        // CRC32 gets the name already in capitals and must give the same value as the key, so it
        // too returns the sum without the final inversion.
        EXPECT_EQ(nameKey(row.upper), CRC32(row.folded));
    }
}

TEST(NameKey, OtherAccentedLettersKeepTheirByte) {
    // à (85 hex) has no capital in the fold; ç (87 hex) neither.
    EXPECT_EQ(nameKey("Vo\x85la"), CRC32("VO\x85LA"));
    // The accented byte is not replaced by the plain letter either: à stays apart from a.
    EXPECT_NE(nameKey("Vo\x85la"), nameKey("Voala"));
    EXPECT_EQ(nameKey("Fran\x87ois"), CRC32("FRAN\x87OIS"));
    // Byte 80 hex is Ç in CP437, yet the fold does not pair it with ç, so the two spellings have
    // different keys. Adding the pair would change the keys of such names, and they would no
    // longer match an index written with the present fold.
    EXPECT_NE(nameKey("Fran\x87ois"), nameKey("Fran\x80ois"));
}

// Gives each test a fresh node, a caller named John Doe and a count of open descriptors. Tests
// that loop over rows make a Node and a CallerRecord of their own for each row, so that files,
// shown lines and windows of one row cannot reach the next; the fixture's own members then stay
// unused.
class UserLookup : public ::testing::Test {
  protected:
    Node node;
    CallerRecord caller;
    // Members are initialised in the order they are declared, so this count is taken after the
    // node exists and includes whatever the node itself keeps open. Moving it above the node would
    // change the baseline.
    std::size_t descriptorsBefore = openDescriptors();

    void SetUp() override { caller.userName = "John Doe"; }
    bool lookup() { return USERLOOKUP(node.status(), node.concord(), caller); }
    std::string idxPath() const { return node.path("USERINFO.IDX"); }
    std::string datPath() const { return node.path("USERINFO.DAT"); }
    const WindowTable& windows() { return node.status().windows; }

    // For lookups that fail: neither figure may be set, not even to zero, and every file opened on
    // the way must be closed again.
    void expectUnchangedAndClosed() {
        EXPECT_FALSE(caller.downloadCount.has_value());
        EXPECT_FALSE(caller.downloadKilobytes.has_value());
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
    }
    // A removed window keeps its place in the table with its open flag cleared. The size therefore
    // stays 1, and the title and subtitle can still be read afterwards.
    void expectProgressWindowRemoved() {
        ASSERT_EQ(windows().size(), 1u);
        EXPECT_FALSE(windows()[0].open);
        EXPECT_EQ(windows()[0].title, "Userbase lookup");
    }
};

TEST_F(UserLookup, FoundUserGivesDownloadFiguresWithEveryStatusLine) {
    caller.userName = "Abc";
    // Two filler entries put Abc at position 2, and the data file has Abc as its third record to
    // match. The index and the data file are tied together by position alone.
    node.put("USERINFO.IDX", indexOf({kOtherKeyA, kOtherKeyB}) + kAbcIndexEntry);
    node.put("USERINFO.DAT", userDataFile({{"Someone"}, {"Else"}, {"Abc", 7, 1500}}));

    EXPECT_TRUE(lookup());

    EXPECT_EQ(caller.downloadCount, 7);
    EXPECT_EQ(caller.downloadKilobytes, 1500u);
    EXPECT_EQ(node.t->shown, (std::vector<std::string>{
                                 "+ Attempting to look up Abc (0x5C7CFCB7) in userbase",
                                 "- Opening Concord's userbase index " + idxPath(),
                                 "+ Found Abc at position 2 in userbase index",
                                 "- Closing userbase index",
                                 "- Opening Concord's userbase " + datPath(),
                                 "+ Seeking record 2 in userbase",
                                 "+ Got information about Abc from userbase",
                                 "- Closing Concord's userbase",
                             }));
    expectProgressWindowRemoved();
    // Progress is shown at entry 0 and then at every fiftieth, so a scan of three entries never
    // gets past 0/3, even when it finds the name.
    EXPECT_EQ(windows()[0].subtitle, "Done: 0/3 (0%)");
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// The data file does hold John Doe here, which shows that the index alone decides: without a match
// there the data file is not opened. With no entries to scan, no window is made at all, in
// contrast to a removed one that stays in the table.
TEST_F(UserLookup, EmptyIndexOpensNoProgressWindowAndNoDataFile) {
    node.put("USERINFO.IDX", "");
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 1, 1}}));

    EXPECT_FALSE(lookup());

    EXPECT_TRUE(node.saw("? Could not locate John Doe in userbase index"));
    EXPECT_TRUE(node.saw("- Closing userbase index"));
    EXPECT_FALSE(node.sawStarting("- Opening Concord's userbase " + datPath()));
    EXPECT_TRUE(windows().empty());
    expectUnchangedAndClosed();
}

// Twelve bytes make one whole entry of eight, with four bytes over. The leftover bytes are not
// compared even when they hold the right key, and the total in the subtitle is 1.
TEST_F(UserLookup, TwelveByteIndexComparesOnlyItsFirstEntry) {
    struct Row {
        const char* name;
        std::string index;
        bool found;
    };
    const std::uint32_t john = nameKey("John Doe");
    for (const Row& row :
         {Row{"key in the whole entry", indexEntry(john) + littleEndian(0, 4), true},
          Row{"key in the trailing four bytes", indexEntry(kOtherKeyA) + littleEndian(john, 4),
              false}}) {
        SCOPED_TRACE(row.name);
        Node n;
        n.put("USERINFO.IDX", row.index);
        n.put("USERINFO.DAT", userDataFile({{"John Doe", 3, 4}}));
        CallerRecord c;
        c.userName = "John Doe";

        EXPECT_EQ(USERLOOKUP(n.status(), n.concord(), c), row.found);

        EXPECT_EQ(n.saw("+ Found John Doe at position 0 in userbase index"), row.found);
        EXPECT_EQ(n.saw("? Could not locate John Doe in userbase index"), !row.found);
        ASSERT_EQ(n.status().windows.size(), 1u);
        EXPECT_EQ(n.status().windows[0].subtitle, "Done: 0/1 (0%)");
    }
}

TEST_F(UserLookup, LargeIndexIsScannedAcrossPiecesWithProgressEveryFiftyEntries) {
    // Entry 4000 is the first of the second 32000-byte piece.
    struct Row {
        int position;
        std::string trailing;
        const char* lastSubtitle;
    };
    // The index takes 5000 * 8 = 40000 bytes, read as pieces of 32000 and 8000. The last subtitle
    // is the multiple of 50 at or below the match: 4049 leaves 4000 (80%), and 4999 leaves 4950
    // (99%). The last row adds half an entry, which changes neither the count nor the result.
    for (const Row& row :
         {Row{4000, "", "Done: 4000/5000 (80%)"}, Row{4049, "", "Done: 4000/5000 (80%)"},
          Row{4999, "", "Done: 4950/5000 (99%)"},
          Row{4000, "\x01\x02\x03\x04", "Done: 4000/5000 (80%)"}}) {
        SCOPED_TRACE(row.position);
        Node n;
        n.put("USERINFO.IDX",
              indexWithJohnAt(static_cast<std::size_t>(row.position), 5000) + row.trailing);
        // Records of 365 bytes are just long enough to hold both figures in full, which keeps a
        // file of up to 5000 records small.
        std::vector<UserRecordSpec> users(static_cast<std::size_t>(row.position), {"Other User"});
        users.push_back({"John Doe", 9, 77});
        n.put("USERINFO.DAT", userDataFile(users, 365));
        CallerRecord c;
        c.userName = "John Doe";

        EXPECT_TRUE(USERLOOKUP(n.status(), n.concord(), c));

        const std::string at = std::to_string(row.position);
        EXPECT_TRUE(n.saw("+ Found John Doe at position " + at + " in userbase index"));
        EXPECT_TRUE(n.saw("+ Seeking record " + at + " in userbase"));
        EXPECT_EQ(c.downloadCount, 9);
        EXPECT_EQ(c.downloadKilobytes, 77u);
        ASSERT_EQ(n.status().windows.size(), 1u);
        EXPECT_FALSE(n.status().windows[0].open);
        EXPECT_EQ(n.status().windows[0].subtitle, row.lastSubtitle);
    }
}

// On a terminal the screen sent at each flush of a scan is the screen that
// drawing every update would give, and it keeps up with the scan.
TEST_F(UserLookup, ScreenAtEachFlushOfTheScanIsTheScreenOfEveryUpdateDrawn) {
    // 3000 entries give 60 updates, at 0, 50 and so on up to 2950. The key sits in the last entry,
    // so the scan goes through all of them.
    constexpr std::int64_t kEntries = 3000;
    constexpr std::int64_t kUpdates = kEntries / 50;
    node.put("USERINFO.IDX", indexWithJohnAt(kEntries - 1, kEntries));
    StatusContext& run = node.status();
    const int status = ADDWINDOW(run.console, run.windows, 0, 4, 79, 24, true, "Status");
    run.screen.statusWindow = status;

    // Every update drawn, on a screen of its own that is never flushed.
    Node reference;
    // The reference gets the same status window as the scanned node, because whole screens are
    // compared and the background must agree too.
    StatusContext& drawn = reference.status();
    ADDWINDOW(drawn.console, drawn.windows, 0, 4, 79, 24, true, "Status");
    std::vector<std::string> screens;
    const int window = CRPROGRESS(drawn, "Userbase lookup");
    // The screen with the window just made and no update yet also counts, since a flush may come
    // before the first update. That makes 61 screens in all.
    screens.push_back(SAVESCR(drawn.console));
    for (std::int64_t update = 0; update < kUpdates; ++update) {
        DISPPROGRE(drawn, window, "Userbase lookup", update * 50, kEntries);
        screens.push_back(SAVESCR(drawn.console));
    }

    // A clock that moves 7 ms at each look, so that flushes come every few updates.
    run.console.plainMode = false;
    double now = 0;
    run.console.flushClock = [&] { return now += 0.007; };
    std::vector<std::string> flushed;
    // Stores the whole screen at the moment of the flush, not the bytes sent, so that it can be
    // compared with the reference screens.
    run.console.terminalWrite = [&](std::string_view) { flushed.push_back(SAVESCR(run.console)); };
    // Taken before the scan opens its window; removing the window must bring back exactly this
    // screen.
    const std::string before = SAVESCR(run.console);
    platform::NativeHandle handle = SOPEN(platform::NameResolver{}, idxPath(), 0);
    ASSERT_TRUE(platform::isValid(handle));

    EXPECT_EQ(scanUserIndex(run, handle, kEntries * 8, nameKey("John Doe")), kEntries - 1);
    platform::closeFile(handle);

    std::size_t next = 0;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < flushed.size(); ++i) {
        SCOPED_TRACE("flush " + std::to_string(i));
        // The search starts at the last match and not after it, so two flushes may show the same
        // screen, but none may show an earlier one.
        const auto match =
            std::find(screens.begin() + std::ptrdiff_t(next), screens.end(), flushed[i]);
        ASSERT_NE(match, screens.end()) << "a screen that no update draws, or one out of order";
        next = std::size_t(match - screens.begin());
        shown.push_back(next);
    }
    // Seven of every twenty milliseconds: at least every fourth update reaches the terminal.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    // Repeats were dropped first, so this counts different screens: 60 / 4 = 15 at the least.
    EXPECT_GE(shown.size(), std::size_t(kUpdates / 4));
    EXPECT_EQ(SAVESCR(run.console), before);
    // Drawing that was put off must be done by the time the scan returns, or the terminal would be
    // left behind the screen.
    EXPECT_FALSE(run.console.pendingDraw);
    // Window 0 is the status window made above, so the progress window is number 1 here.
    EXPECT_EQ(windows()[1].subtitle, "Done: 2950/3000 (98%)");
}

TEST_F(UserLookup, KeyIsFoundAtEveryPlaceAndNeverInTheSecondHalfOfAnEntry) {
    const std::string key = DEC2BIN(nameKey("John Doe"), 4);
    // Every entry carries the key in its second half: only a first half counts.
    auto entry = [&](bool keyed) { return (keyed ? key : std::string("\x11\x11\x11\x11")) + key; };
    // The positions lie at the start, around 8, 16 and 50, and at the end of the 64 entries, where
    // a scan that works in groups or stops for progress could slip by one.
    for (std::size_t position : {0, 1, 6, 7, 8, 9, 15, 16, 48, 49, 50, 51, 62, 63}) {
        SCOPED_TRACE(position);
        Node n;
        std::string index;
        // Entry 63 is keyed as well, so for every earlier position there are two matches and the
        // scan must return the first.
        for (std::size_t i = 0; i < 64; ++i) index += entry(i == position || i == 63);
        n.put("USERINFO.IDX", index);
        platform::NativeHandle handle = SOPEN(platform::NameResolver{}, n.path("USERINFO.IDX"), 0);
        ASSERT_TRUE(platform::isValid(handle));
        EXPECT_EQ(scanUserIndex(n.status(), handle, index.size(), nameKey("John Doe")),
                  std::int64_t(position));
        // After a scan that returns, found or not, the handle is still open and belongs to the
        // caller.
        platform::closeFile(handle);
    }
    Node n;
    std::string index;
    for (std::size_t i = 0; i < 64; ++i) index += entry(false);
    n.put("USERINFO.IDX", index);
    platform::NativeHandle handle = SOPEN(platform::NameResolver{}, n.path("USERINFO.IDX"), 0);
    ASSERT_TRUE(platform::isValid(handle));
    EXPECT_EQ(scanUserIndex(n.status(), handle, index.size(), nameKey("John Doe")), std::nullopt);
    platform::closeFile(handle);
}

// Position 100000 has six digits and shows as five asterisks. Only the text is affected: the
// lookup still reads the right record and succeeds. The 13-byte records keep the file of 100001
// users small and still have room for the name.
TEST_F(UserLookup, PositionsOfSixDigitsShowAsAsterisks) {
    node.put("USERINFO.IDX", indexWithJohnAt(100'000, 100'001));
    std::vector<UserRecordSpec> users(100'000, {"x"});
    users.push_back({"John Doe", 1, 2});
    node.put("USERINFO.DAT", userDataFile(users, 13));

    EXPECT_TRUE(lookup());

    EXPECT_TRUE(node.saw("+ Found John Doe at position ***** in userbase index"));
    EXPECT_TRUE(node.saw("+ Seeking record ***** in userbase"));
}

// The scan stops at position 1, whose record belongs to someone else. The lookup then fails and
// does not go on to position 3, although the name there is the right one.
TEST_F(UserLookup, KeyPresentTwiceReadsOnlyTheFirstPosition) {
    const std::uint32_t john = nameKey("John Doe");
    node.put("USERINFO.IDX", indexOf({kOtherKeyA, john, kOtherKeyB, john}));
    node.put("USERINFO.DAT",
             userDataFile({{"Other"}, {"Colliding Name", 1, 1}, {"Other"}, {"John Doe", 2, 2}}));

    EXPECT_FALSE(lookup());

    EXPECT_TRUE(node.saw("+ Found John Doe at position 1 in userbase index"));
    EXPECT_TRUE(node.saw("? Unexpected user at position 1 in userbase"));
    EXPECT_FALSE(node.sawStarting("+ Seeking record 3"));
    expectUnchangedAndClosed();
}

// The signature is checked before any record is sought, so the right name in the first record does
// not help. The file is still closed, as the last line shows.
TEST_F(UserLookup, WrongDataFileSignatureIsSkipped) {
    node.put("USERINFO.IDX", indexOf({nameKey("John Doe")}));
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 1, 1}}, kFullRecordSize, 0x01041A9F));

    EXPECT_FALSE(lookup());

    EXPECT_TRUE(node.saw("? Userbase ID does not fit this version of Relaydex, skipped"));
    EXPECT_EQ(node.t->shown.back(), "- Closing Concord's userbase");
    EXPECT_FALSE(node.sawStarting("+ Seeking record"));
    expectUnchangedAndClosed();
}

TEST_F(UserLookup, RecordBeyondTheDataFileIsAnUnexpectedEnd) {
    struct Row {
        const char* name;
        int position;
        std::string data;
    };
    const std::string twoUsers = userDataFile({{"A"}, {"B"}});
    // The header is ten bytes: signature, four zero bytes and the record size. With a record size
    // of 60000, record 1 would start at byte 60010 of a file of 510 bytes.
    const std::string hugeRecordSize = littleEndian(kUserbaseSignature, 4) + std::string(4, '\0') +
                                       littleEndian(60000, 2) + std::string(500, 'x');
    for (const Row& row : {Row{"position past the last record", 5, twoUsers},
                           Row{"record size larger than the file", 1, hugeRecordSize}}) {
        SCOPED_TRACE(row.name);
        Node n;
        const auto position = static_cast<std::size_t>(row.position);
        n.put("USERINFO.IDX", indexWithJohnAt(position, position + 1));
        n.put("USERINFO.DAT", row.data);
        CallerRecord c;
        c.userName = "John Doe";
        const std::size_t before = openDescriptors();

        EXPECT_FALSE(USERLOOKUP(n.status(), n.concord(), c));

        EXPECT_TRUE(n.saw("? Unexpected end of file in " + n.path("USERINFO.DAT")));
        EXPECT_EQ(n.t->shown.back(), "- Closing Concord's userbase");
        EXPECT_FALSE(c.downloadCount.has_value());
        EXPECT_EQ(openDescriptors(), before);
    }
}

// The key ignores case but the comparison of names does not, so JOHN DOE finds the entry and is
// then turned away by the record. Spaces around the stored name are dropped before comparing, and
// a stored name that is only the start of the caller's does not match.
TEST_F(UserLookup, StoredNameMustMatchExactly) {
    struct Row {
        const char* caller;
        const char* stored;
        bool found;
    };
    for (const Row& row :
         {Row{"JOHN DOE", "John Doe", false}, Row{"John Doe", "  John Doe  ", true},
          Row{"John Doe", "John Do", false}}) {
        SCOPED_TRACE(std::string(row.caller) + " / " + row.stored);
        ASSERT_EQ(nameKey(row.caller), nameKey("John Doe"));
        Node n;
        n.put("USERINFO.IDX", indexOf({kOtherKeyA, nameKey(row.caller)}));
        n.put("USERINFO.DAT", userDataFile({{"Other"}, {row.stored, 4, 5}}));
        CallerRecord c;
        c.userName = row.caller;

        EXPECT_EQ(USERLOOKUP(n.status(), n.concord(), c), row.found);

        EXPECT_EQ(n.saw("? Unexpected user at position 1 in userbase"), !row.found);
        EXPECT_EQ(c.downloadCount.has_value(), row.found);
    }
}

TEST_F(UserLookup, ShortRecordsReadMissingBytesAsZero) {
    struct Row {
        int recordSize;
        int count;
        std::uint32_t kilobytes;
    };
    // The sizes cut through the two figures. Counting bytes from 0, the count starts at byte 358,
    // so size 359 keeps the 7 and size 358 loses it. The kilobytes take bytes 361 to 364, lowest
    // first: size 363 keeps 04 and 03, which gives 0x0304, and size 361 keeps none. The lookup
    // succeeds in each case because the name still fits.
    for (const Row& row : {Row{400, 7, 0x01020304}, Row{365, 7, 0x01020304}, Row{363, 7, 0x0304},
                           Row{361, 7, 0}, Row{359, 7, 0}, Row{358, 0, 0}, Row{13, 0, 0}}) {
        SCOPED_TRACE(row.recordSize);
        Node n;
        n.put("USERINFO.IDX", indexOf({kOtherKeyA, nameKey("John Doe")}));
        n.put("USERINFO.DAT",
              userDataFile({{"Other", 1, 1}, {"John Doe", 7, 0x01020304}}, row.recordSize));
        CallerRecord c;
        c.userName = "John Doe";

        EXPECT_TRUE(USERLOOKUP(n.status(), n.concord(), c));

        EXPECT_EQ(c.downloadCount, row.count);
        EXPECT_EQ(c.downloadKilobytes, row.kilobytes);
    }
}

// Position 0 is a real match and must not be taken for "not found". The scan returns an optional,
// which keeps the two apart.
TEST_F(UserLookup, MatchAtPositionZeroIsReadLikeAnyOther) {
    struct Row {
        const char* stored;
        bool found;
    };
    for (const Row& row : {Row{"John Doe", true}, Row{"The Sysop", false}}) {
        SCOPED_TRACE(row.stored);
        Node n;
        n.put("USERINFO.IDX", indexOf({nameKey("John Doe"), kOtherKeyA}));
        n.put("USERINFO.DAT", userDataFile({{row.stored, 12, 3456}, {"Other"}}));
        CallerRecord c;
        c.userName = "John Doe";

        EXPECT_EQ(USERLOOKUP(n.status(), n.concord(), c), row.found);

        EXPECT_TRUE(n.saw("+ Found John Doe at position 0 in userbase index"));
        EXPECT_TRUE(n.saw("+ Seeking record 0 in userbase"));
        EXPECT_EQ(n.saw("? Unexpected user at position 0 in userbase"), !row.found);
        EXPECT_EQ(c.downloadCount, row.found ? std::optional<int>(12) : std::nullopt);
        EXPECT_EQ(c.downloadKilobytes,
                  row.found ? std::optional<std::uint32_t>(3456) : std::nullopt);
    }
}

// With size 0 a record has no bytes, so there is no name to match. The result is the message about
// an unexpected user, not an early end of the file or the end of the run.
TEST_F(UserLookup, RecordSizeZeroNeverMatchesAName) {
    node.put("USERINFO.IDX", indexOf({kOtherKeyA, nameKey("John Doe")}));
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 1, 1}, {"John Doe", 1, 1}}, 0));

    EXPECT_FALSE(lookup());

    EXPECT_TRUE(node.saw("? Unexpected user at position 1 in userbase"));
    expectUnchangedAndClosed();
}

TEST_F(UserLookup, MissingFilesAreReported) {
    EXPECT_FALSE(lookup());
    EXPECT_EQ(node.t->shown.back(), "? Could not find Concord's userbase index " + idxPath());

    // Emptied so that the closing line checked below can only come from the second lookup.
    node.t->shown.clear();
    node.put("USERINFO.IDX", indexOf({nameKey("John Doe")}));
    EXPECT_FALSE(lookup());
    EXPECT_EQ(node.t->shown.back(), "? Could not find Concord's userbase " + datPath());
    EXPECT_TRUE(node.saw("- Closing userbase index"));
    expectUnchangedAndClosed();
}

TEST(UserLookupFiles, FilesHeldElsewhereAreReportedAsLocked) {
    struct Row {
        const char* heldFile;
        const char* messageStart;
        bool indexScanned;
    };
    for (const Row& row : {Row{"USERINFO.IDX", "? Unable to open userbase index ", false},
                           Row{"USERINFO.DAT", "? Unable to open userbase ", true}}) {
        SCOPED_TRACE(row.heldFile);
        Node n;
        n.put("USERINFO.IDX", indexOf({nameKey("John Doe")}));
        n.put("USERINFO.DAT", userDataFile({{"John Doe", 1, 1}}));
        // The ordinary file must go first, so that something that cannot be opened can take its
        // name.
        std::filesystem::remove(n.dir.file(row.heldFile));
        putUnopenable(n.dir.file(row.heldFile));
        CallerRecord c;
        c.userName = "John Doe";
        const std::size_t before = openDescriptors();

        EXPECT_FALSE(USERLOOKUP(n.status(), n.concord(), c));

        EXPECT_EQ(n.t->shown.back(), row.messageStart + n.path(row.heldFile) + ", it's locked");
        EXPECT_EQ(n.saw("- Closing userbase index"), row.indexScanned);
        // A locked index stops the lookup before the scan and leaves no window; a locked data file
        // is met only after the scan, whose removed window is still in the table.
        EXPECT_EQ(n.status().windows.size(), row.indexScanned ? 1u : 0u);
        EXPECT_FALSE(c.downloadCount.has_value());
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST_F(UserLookup, IndexCutShortInItsFirstPieceEndsTheRunBeforeAnyWindow) {
    node.put("USERINFO.IDX", indexOf(std::vector<std::uint32_t>(5000, kOtherKeyA)));
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 1, 1}}));
    // The first piece asks for 32000 bytes and gets 1000. The window is made only after the first
    // piece has arrived, so none exists when the run ends.
    node.status().io.maxBytesPerRead = 1000;

    EXPECT_EQ(exitCodeOf([&] { lookup(); }), 5);

    EXPECT_EQ(node.shownAfter("- Opening Concord's userbase index " + idxPath()),
              "! Error reading file, exiting...");
    EXPECT_FALSE(node.saw("- Closing userbase index"));
    EXPECT_TRUE(windows().empty());
    expectUnchangedAndClosed();
}

TEST_F(UserLookup, IndexCutShortLaterRemovesTheProgressWindowBeforeTheMessage) {
    // The index had 9000 entries when its size was taken and has 5000 when read:
    // the first piece arrives whole, the second short.
    node.put("USERINFO.IDX", indexOf(std::vector<std::uint32_t>(5000, kOtherKeyA)));
    // Left empty until the message appears, so the check below fails both if the message never
    // comes and if the window is still open at that moment.
    std::optional<bool> windowOpenAtMessage;
    node.onLine("! Error reading file, exiting...",
                [&] { windowOpenAtMessage = !windows().empty() && windows()[0].open; });
    platform::NativeHandle handle = SOPEN(platform::NameResolver{}, idxPath(), 0);
    ASSERT_TRUE(platform::isValid(handle));

    EXPECT_EQ(
        exitCodeOf([&] { scanUserIndex(node.status(), handle, 9000 * 8, nameKey("John Doe")); }),
        5);

    EXPECT_EQ(windowOpenAtMessage, false);
    ASSERT_EQ(windows().size(), 1u);
    // The first piece covers entries 0 to 3999, so the last update is at 3950, and 3950/9000
    // rounds to 44%. The update at 4000 would need the second piece.
    EXPECT_EQ(windows()[0].subtitle, "Done: 3950/9000 (44%)");
    // On a failed read the scan closes the handle itself and marks the caller's variable invalid,
    // so it must not be closed again here.
    EXPECT_FALSE(platform::isValid(handle));
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_F(UserLookup, ShortReadsOfTheDataFileEndTheRun) {
    struct Row {
        const char* name;
        int position;
        std::string data;
    };
    const std::string header = littleEndian(kUserbaseSignature, 4) + std::string(4, '\0') +
                               littleEndian(kFullRecordSize, 2);
    // Here the record's place can be reached but its bytes run out, which ends the run. In the
    // last row record 2 would start exactly where the file ends; a position further out, such as 5
    // in the same file, is only reported as an unexpected end.
    for (const Row& row :
         {Row{"header of five bytes", 0, header.substr(0, 5)},
          Row{"record at position 0 cut short", 0, header + std::string(100, 'x')},
          Row{"record at position 1 cut short", 1,
              header + std::string(kFullRecordSize + 200, 'x')},
          // The byte before a record is the last byte of the one before it.
          Row{"position one past the last record", 2, userDataFile({{"A"}, {"B"}})}}) {
        SCOPED_TRACE(row.name);
        Node n;
        const auto position = static_cast<std::size_t>(row.position);
        n.put("USERINFO.IDX", indexWithJohnAt(position, position + 1));
        n.put("USERINFO.DAT", row.data);
        CallerRecord c;
        c.userName = "John Doe";
        const std::size_t before = openDescriptors();

        EXPECT_EQ(exitCodeOf([&] { USERLOOKUP(n.status(), n.concord(), c); }), 5);

        EXPECT_TRUE(n.saw("! Error reading file, exiting..."));
        EXPECT_FALSE(c.downloadCount.has_value());
        EXPECT_EQ(openDescriptors(), before);
    }
}

}  // namespace
