/*
 * Checks the decoders of caller histories in two ways. The fixture writes a caller with the
 * converter's own writer for each of five formats and decodes the result, so that writer and
 * decoder must agree; the file last written stays in a shared member for a test that looks at the
 * raw bytes. Hand-built records then pin the byte offsets independently of the writers, and
 * altered ones check what the decoders refuse. Optional numbers that a format does not store must
 * come back absent rather than as zero.
 */
#include "mailer/history_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailer/ascii_list.h"
#include "mailer/ascii_list_decode.h"
#include "mailer/im_fd_history.h"
#include "mailer/mcmail_history.h"
#include "mailer_fixtures.h"
#include "support/bytes.h"
#include "support/bytes.h"

namespace mailer_test {
namespace {

using history::EntryKind;
using history::HistoryEntry;

enum class Writer { McMail, InterMail, FrontDoor, Lastcaller, Ascii };

const char* nameOf(Writer writer) {
    switch (writer) {
        case Writer::McMail:
            return "McMail";
        case Writer::InterMail:
            return "InterMail";
        case Writer::FrontDoor:
            return "FrontDoor";
        case Writer::Lastcaller:
            return "lastcaller";
        case Writer::Ascii:
            break;
    }
    return "ASCII list";
}

// What a decoded entry should hold; absent numbers must be absent.
struct Expected {
    // The tests fill this by position. The last five members share one type, so a swap among them
    // would compile unnoticed.
    EntryKind kind;
    std::string name;
    std::optional<int> age;
    std::string city;
    std::string flags;
    std::optional<std::uint32_t> bps;
    std::optional<std::uint32_t> security;
    std::optional<std::uint32_t> minutes;
    std::optional<std::uint32_t> downloads;
    std::optional<std::uint32_t> kilobytes;
};

void expectEntry(const HistoryEntry& entry, const Expected& expected) {
    EXPECT_EQ(entry.kind, expected.kind);
    EXPECT_EQ(entry.name, expected.name);
    EXPECT_EQ(entry.age, expected.age);
    EXPECT_EQ(entry.city, expected.city);
    EXPECT_EQ(entry.flags, expected.flags);
    EXPECT_EQ(entry.bps, expected.bps);
    EXPECT_EQ(entry.securityLevel, expected.security);
    EXPECT_EQ(entry.minutesOnline, expected.minutes);
    EXPECT_EQ(entry.downloadCount, expected.downloads);
    EXPECT_EQ(entry.downloadKilobytes, expected.kilobytes);
    EXPECT_FALSE(entry.address);
}

class HistoryRoundTrip : public MailerTest {
  protected:
    void SetUp() override {
        // Eight recognisable bytes for the header of a new history; the header test below expects
        // them back unchanged.
        headerBytes = std::string(8, '\x5A');
        maxEntries = 5;
    }

    // Writes `caller` with the converter's own writer into a fresh file and
    // decodes what it wrote; the bytes stay in `bytes_`.
    HistoryEntry writeAndRead(Writer writer, const CallerRecord& caller, bool userDefined) {
        // ASSERT macros cannot be used in a function that returns a value, so failures are
        // recorded with EXPECT, and a failed decode gives back an empty entry for the caller's
        // checks.
        std::optional<HistoryEntry> entry;
        switch (writer) {
            case Writer::McMail:
                // A file that exists but is empty takes the entry alone, so the whole content can
                // be decoded as one entry.
                writeBytes(native("MCMAIL2.INH"), "");
                EXPECT_TRUE(ADDTOMCHIS(run(), caller, target(name("MCMAIL2.INH"), 2), userDefined));
                bytes_ = readBytesOf(native("MCMAIL2.INH"));
                entry = history::decodeMcMailEntry(bytes_);
                break;
            case Writer::InterMail:
            case Writer::FrontDoor: {
                const bool im = writer == Writer::InterMail;
                // The InterMail and FrontDoor writers update the lastcaller file first and give up
                // if it is missing, so it is made here. The history is removed to have the writer
                // create it with a header: 102 bytes of header and 102 of entry make the 204
                // checked below.
                writeBytes(native("LASTCALL.FD"), "");
                std::filesystem::remove(native("INBOUND.HIS"));
                // The two writers take the 3 in different arguments. With FrontDoor it comes back
                // as the line of the entry and as the task of the header.
                EXPECT_TRUE(im ? ADDTOIMHIS(run(), caller,
                                            target(name("INBOUND.HIS"), 3, name("LASTCALL.FD")),
                                            userDefined)
                               : ADDTOFDHIS(run(), caller,
                                            target(name("INBOUND.HIS"), 0, name("LASTCALL.FD"), 3),
                                            userDefined));
                bytes_ = readBytesOf(native("INBOUND.HIS"));
                EXPECT_EQ(bytes_.size(), 204u);
                entry = history::decodeImFdEntry(
                    std::string_view(bytes_).substr(102),
                    im ? history::ImFdMailer::InterMail : history::ImFdMailer::FrontDoor);
                break;
            }
            case Writer::Lastcaller:
                // The record takes the first 84 bytes; the 36 that remain of the old content go to
                // the decoder too and must not disturb it.
                writeBytes(native("LASTCALL.FD"), std::string(120, '\x7E'));
                EXPECT_TRUE(
                    TOFDIMLAST(run(), caller, target("", 0, name("LASTCALL.FD")), userDefined));
                bytes_ = readBytesOf(native("LASTCALL.FD"));
                entry = history::decodeLastcallerRecord(bytes_);
                break;
            case Writer::Ascii: {
                std::filesystem::remove(native("LASTCALL.ASC"));
                EXPECT_TRUE(
                    ADDTOASCHI(run(), caller, target(name("LASTCALL.ASC"), 2), userDefined));
                bytes_ = readBytesOf(native("LASTCALL.ASC"));
                // Takes the last line without its CRLF. For "a\r\nb\r\n" end is 4, the search back
                // from 3 finds 1, start becomes 3 and the line is "b". The file must hold at least
                // two line breaks, or the second search has nothing to find.
                const std::size_t end = bytes_.rfind("\r\n");
                const std::size_t start = bytes_.rfind("\r\n", end - 1) + 2;
                entry = history::decodeAsciiListLine(
                    std::string_view(bytes_).substr(start, end - start));
                break;
            }
        }
        EXPECT_TRUE(entry.has_value());
        return entry.value_or(HistoryEntry{});
    }

    // Holds the whole file of the latest writeAndRead call, header included, and is replaced by
    // the next one.
    std::string bytes_;
};

constexpr Writer kAllWriters[] = {Writer::McMail, Writer::InterMail, Writer::FrontDoor,
                                  Writer::Lastcaller, Writer::Ascii};

TEST_F(HistoryRoundTrip, RemoteCallReadsBackFieldByFieldFromEveryWriter) {
    for (Writer writer : kAllWriters) {
        SCOPED_TRACE(nameOf(writer));
        const HistoryEntry entry = writeAndRead(writer, remoteCall(), false);
        Expected expected{EntryKind::BbsCall,
                          "Harald Brenner",
                          34,
                          "Leipzig",
                          "D-R-----",
                          28800,
                          100,
                          42,
                          7,
                          150};
        // The lastcaller record has words for security, speed, minutes and kilobytes, but none for
        // the number of downloads.
        if (writer == Writer::Lastcaller) expected.downloads.reset();
        // A list line has no speed and no download count, and gives the volume as the text "150k",
        // which is checked below in place of a number.
        if (writer == Writer::Ascii) {
            expected.bps.reset();
            expected.downloads.reset();
            expected.kilobytes.reset();
        }
        expectEntry(entry, expected);
        EXPECT_EQ(entry.login.day, 5);
        EXPECT_EQ(entry.login.hour, 14);
        EXPECT_EQ(entry.login.minute, 7);
        if (writer == Writer::Ascii) {
            // The line carries the day and a clock time but neither month nor year, which the
            // decoder leaves at 0.
            EXPECT_EQ(entry.login.year, 0);
            EXPECT_EQ(entry.login.month, 0);
            EXPECT_EQ(entry.downloadVolume, "150k");
        } else {
            EXPECT_EQ(entry.login.year, 1996);
            EXPECT_EQ(entry.login.month, 3);
        }
        // McMail and the list store the clock as hours and minutes, so second 9 of the login is
        // lost there.
        const bool keepsSeconds = writer != Writer::McMail && writer != Writer::Ascii;
        EXPECT_EQ(entry.login.second, keepsSeconds ? std::optional<int>(9) : std::nullopt);
        const bool keepsBytes =
            writer == Writer::McMail || writer == Writer::InterMail || writer == Writer::FrontDoor;
        // 150 kilobytes come back as 153600 bytes where the format has a byte count of its own;
        // the lastcaller record and the list have none.
        EXPECT_EQ(entry.downloadBytes,
                  keepsBytes ? std::optional<std::uint32_t>(150 * 1024) : std::nullopt);
        // FrontDoor alone stores the seconds: 42 minutes and 30 seconds give 2550, while
        // minutesOnline holds 42.
        EXPECT_EQ(entry.secondsOnline, writer == Writer::FrontDoor
                                           ? std::optional<std::uint32_t>(42 * 60 + 30)
                                           : std::nullopt);
        EXPECT_EQ(entry.line, writer == Writer::FrontDoor ? std::optional<int>(3) : std::nullopt);
    }
}

TEST_F(HistoryRoundTrip, LocalLoginReadsBackAsLocalFromEveryWriter) {
    CallerRecord caller = remoteCall();
    caller.bps = 0;
    for (Writer writer : kAllWriters) {
        SCOPED_TRACE(nameOf(writer));
        const HistoryEntry entry = writeAndRead(writer, caller, false);
        EXPECT_EQ(entry.kind, EntryKind::LocalLogin);
        EXPECT_EQ(entry.name, "Harald Brenner");
        EXPECT_EQ(entry.age, 34);
        // The list has no speed column, so its kind is checked but its speed is not. Elsewhere the
        // 0 must be present, not absent.
        if (writer != Writer::Ascii) {
            EXPECT_EQ(entry.bps, 0u);
        }
    }
}

TEST_F(HistoryRoundTrip, UserDefinedEntryReadsBackWithItsTwoTextsFromEveryWriter) {
    const CallerRecord caller =
        userDefinedCall("Node maintenance", "Back at noon", stampOf(1996, 3, 5, 14, 7, 9));
    for (Writer writer : kAllWriters) {
        SCOPED_TRACE(nameOf(writer));
        const HistoryEntry entry = writeAndRead(writer, caller, true);
        EXPECT_EQ(entry.kind, EntryKind::UserDefined);
        EXPECT_EQ(entry.name, "Node maintenance");
        // The second text travels in the city field, without the flags that a call gets behind its
        // city.
        EXPECT_EQ(entry.city, "Back at noon");
        EXPECT_FALSE(entry.age);
        // McMail keeps the security level only in the connection text, which
        // a user-defined entry leaves empty.
        EXPECT_EQ(entry.securityLevel,
                  writer == Writer::McMail ? std::nullopt : std::optional<std::uint32_t>(0));
        EXPECT_EQ(entry.minutesOnline, 0u);
        EXPECT_EQ(entry.login.hour, 14);
        EXPECT_EQ(entry.login.minute, 7);
    }
}

TEST_F(HistoryRoundTrip, TextsCutByTheWritersKeepTheirDotsAndLoseTheAge) {
    CallerRecord caller = remoteCall();
    caller.userName = "Maximilian Alexander Hohenstein-Rot";  // 35 characters
    caller.age = 100;
    struct Case {
        Writer writer;
        std::string name;  // as stored, cut
    };
    // Where the cut falls inside the age, remains such as " (1.." cannot be read as an age and
    // stay in the name. With "OnL:" in front 24 characters of the name are left, since 4 + 24 + 2
    // = 30.
    const std::vector<Case> cases = {
        // 41 characters with the age, cut to 38 and "..".
        {Writer::McMail, "Maximilian Alexander Hohenstein-Rot (1.."},
        // "OnL:", the name and the age: 30 characters, cut to 28 and "..".
        {Writer::InterMail, "Maximilian Alexander Hoh.."},
        {Writer::FrontDoor, "Maximilian Alexander Hoh.."},
        {Writer::Lastcaller, "Maximilian Alexander Hoh.."},
        // 17 columns: 15 and "..".
        {Writer::Ascii, "Maximilian Alex.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.writer));
        const HistoryEntry entry = writeAndRead(c.writer, caller, false);
        EXPECT_EQ(entry.kind, EntryKind::BbsCall);
        EXPECT_EQ(entry.name, c.name);
        // The list shows an age of 100 as "**", the others have cut it off.
        EXPECT_FALSE(entry.age);
    }
}

TEST_F(HistoryRoundTrip, AsteriskColumnsOfTheListReadBackAsAbsent) {
    CallerRecord caller = remoteCall();
    caller.securityLevel = 1234567;  // seven digits in a column of six
    caller.age = 123;
    const HistoryEntry entry = writeAndRead(Writer::Ascii, caller, false);
    EXPECT_EQ(entry.kind, EntryKind::BbsCall);
    EXPECT_FALSE(entry.securityLevel);
    EXPECT_FALSE(entry.age);
    // The overflowing columns keep their width, so the name between them and the minutes behind
    // them are still read at their places.
    EXPECT_EQ(entry.name, "Harald Brenner");
    EXPECT_EQ(entry.minutesOnline, 42u);
}

TEST_F(HistoryRoundTrip, SpeedAboveAWordReadsBackAsTheStoredWord) {
    CallerRecord caller = remoteCall();
    caller.bps = 115200;
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor, Writer::Lastcaller}) {
        SCOPED_TRACE(nameOf(writer));
        // The word is capped and not wrapped: 115200 modulo 65536 would give 49664.
        EXPECT_EQ(writeAndRead(writer, caller, false).bps, 65535u);
    }
    // McMail stores the speed in four bytes, so the value survives whole.
    EXPECT_EQ(writeAndRead(Writer::McMail, caller, false).bps, 115200u);
}

TEST_F(HistoryRoundTrip, EmptyCityKeepsTheFlagsOfTheInterMailAndFrontDoorCityText) {
    CallerRecord caller = remoteCall();
    caller.city = "";
    for (Writer writer : {Writer::InterMail, Writer::FrontDoor, Writer::Lastcaller}) {
        SCOPED_TRACE(nameOf(writer));
        const HistoryEntry entry = writeAndRead(writer, caller, false);
        // With no city the text has no blank before the bracket, and the decoder must still see
        // flags here and not a city name.
        EXPECT_EQ(entry.text2, "(D-R-----)");
        EXPECT_EQ(entry.city, "");
        EXPECT_EQ(entry.flags, "D-R-----");
    }
}

TEST_F(HistoryRoundTrip, FrontDoorHeaderWrittenByTheConverterReadsBack) {
    // Called for the file it leaves in bytes_; the decoded entry is of no interest here.
    writeAndRead(Writer::FrontDoor, remoteCall(), false);
    const auto header = history::decodeImFdHeader(std::string_view(bytes_).substr(0, 102),
                                                  history::ImFdMailer::FrontDoor);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->created.year, 1996);
    EXPECT_EQ(header->created.month, 3);
    EXPECT_EQ(header->created.day, 5);
    EXPECT_EQ(header->created.hour, 14);
    EXPECT_EQ(header->headerBytes, std::string(8, '\x5A'));
    EXPECT_EQ(header->task, 3);
}

TEST(HistoryDecode, HandBuiltMcMailEntryByteByByte) {
    // The numbers at the right are byte offsets. A counted field takes one length byte and its
    // area, so 40 characters fill 41 bytes: 14 + 41 = 55, then 96, 137 and 178. The last field
    // starts at 190 and ends the entry at 202.
    std::string entry = std::string(2, '\0');      // 0
    entry += littleEndian(2400, 4);                // 2 bps
    entry += littleEndian(3, 4);                   // 6 downloads
    entry += littleEndian(2048, 4);                // 10 downloaded bytes
    entry += countedField("DU------", 40);         // 14 flags
    entry += countedField("OnL@25", 40);           // 55 connection
    entry += countedField("Gross-Gerau", 40);      // 96 city
    entry += countedField("Ute Kramer (61)", 40);  // 137 caller
    entry += countedField("23:58", 5);             // 178 clock
    entry += littleEndian(17, 2);                  // 184 minutes
    entry += std::string(4, '\0');                 // 186
    entry += countedField("31 Dec 1999", 11);      // 190 date
    ASSERT_EQ(entry.size(), history::kMcMailEntrySize);

    const auto decoded = history::decodeMcMailEntry(entry);
    ASSERT_TRUE(decoded);
    // Security 25 comes from the connection text "OnL@25", age 61 from the caller text, and 2
    // kilobytes from the 2048 bytes.
    expectEntry(*decoded, {EntryKind::BbsCall, "Ute Kramer", 61, "Gross-Gerau", "DU------", 2400,
                           25, 17, 3, 2});
    EXPECT_EQ(decoded->downloadBytes, 2048u);
    EXPECT_EQ(decoded->login, (history::StoredTime{1999, 12, 31, 23, 58, std::nullopt}));
    EXPECT_FALSE(history::decodeMcMailEntry(entry.substr(1)));
}

// A session of the mailer itself: its texts, and an address where a call
// keeps security, speed, minutes and kilobytes.
std::string mailerOwnFrontDoorEntry() {
    std::string entry = littleEndian(2001, 2) + littleEndian(7, 2) + littleEndian(14, 2) +
                        littleEndian(3, 2) + littleEndian(4, 2) + littleEndian(5, 2);
    entry += littleEndian(2, 2) + littleEndian(240, 2) + littleEndian(1234, 2) +
             littleEndian(5, 2);                                                 // 12: 2:240/1234.5
    entry += countedField("The Outpost BBS", 30);                                // 20
    entry += countedField("Mail session, 3 packets", 37);                        // 51
    entry += littleEndian(1, 1);                                                 // 89 task
    entry += littleEndian(95, 2);                                                // 90 seconds
    // The 4096 stands at offset 96, where a call keeps its downloaded bytes, and must still not
    // come back as such.
    entry += std::string(4, '\0') + littleEndian(4096, 4) + littleEndian(0, 2);  // 92
    return entry;
}

TEST(HistoryDecode, HandBuiltFrontDoorHeaderAndMailerEntryByteByByte) {
    std::string header = littleEndian(1997, 2) + littleEndian(4, 2) + littleEndian(21, 2) +
                         littleEndian(22, 2) + littleEndian(13, 2) + littleEndian(19, 2);
    header += "ABCDEFGH";             // 12
    header += std::string(69, '\0');  // 20
    header += littleEndian(4, 1);     // 89 task
    header += std::string(12, '\0');  // 90
    ASSERT_EQ(header.size(), history::kImFdHeaderSize);
    const auto decodedHeader = history::decodeImFdHeader(header, history::ImFdMailer::FrontDoor);
    ASSERT_TRUE(decodedHeader);
    EXPECT_EQ(decodedHeader->created.year, 1997);
    EXPECT_EQ(decodedHeader->created.second, 19);
    EXPECT_EQ(decodedHeader->headerBytes, "ABCDEFGH");
    EXPECT_EQ(decodedHeader->task, 4);
    // The same bytes read as InterMail give no task, because that mailer's header has no task
    // number at byte 89.
    EXPECT_FALSE(history::decodeImFdHeader(header, history::ImFdMailer::InterMail)->task);

    const std::string entry = mailerOwnFrontDoorEntry();
    ASSERT_EQ(entry.size(), history::kImFdEntrySize);
    const auto decoded = history::decodeImFdEntry(entry, history::ImFdMailer::FrontDoor);
    ASSERT_TRUE(decoded);
    // Its caller text has no "OnL:" or "Loc:" in front, unlike a call, and its number words are
    // not zero, unlike those of a user-defined entry.
    EXPECT_EQ(decoded->kind, EntryKind::MailerOwn);
    EXPECT_EQ(decoded->text1, "The Outpost BBS");
    EXPECT_EQ(decoded->text2, "Mail session, 3 packets");
    ASSERT_TRUE(decoded->address);
    EXPECT_EQ(decoded->address->zone, 2u);
    EXPECT_EQ(decoded->address->net, 240u);
    EXPECT_EQ(decoded->address->node, 1234u);
    EXPECT_EQ(decoded->address->point, 5u);
    EXPECT_EQ(decoded->line, 1);
    // Nothing of a call is guessed from the mailer's numbers.
    EXPECT_FALSE(decoded->bps);
    EXPECT_FALSE(decoded->securityLevel);
    EXPECT_FALSE(decoded->downloadBytes);
    EXPECT_EQ(decoded->login.year, 2001);
    EXPECT_EQ(decoded->login.second, 5);
}

TEST(HistoryDecode, LengthBytePastItsAreaReadsOnlyTheArea) {
    std::string entry = mailerOwnFrontDoorEntry();
    // Byte 20 is the length of a 30-byte area. Taken at its word, 200 would run past the end of
    // the 102-byte entry. Where char is signed the stored value is negative, so the decoder has to
    // read it as unsigned.
    entry[20] = static_cast<char>(200);
    const auto decoded = history::decodeImFdEntry(entry, history::ImFdMailer::FrontDoor);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text1.size(), 15u);  // the area of 30, trailing blanks trimmed
}

TEST(AsciiListDecode, HeaderLinesAndLinesOfNeitherLayout) {
    EXPECT_TRUE(history::isAsciiListHeaderLine(kAsciiListHeaderLine1));
    EXPECT_TRUE(history::isAsciiListHeaderLine(kAsciiListHeaderLine2));
    EXPECT_FALSE(history::decodeAsciiListLine(kAsciiListHeaderLine2));
    // Builds a line of 79 characters in fixed columns: the clock starts at 53 and the flags at 71,
    // which the substr calls below rely on.
    const std::string good = std::string(" 5 ") + "OnL@" + "100   " + "Harald Brenner   " + " (" +
                             "34" + ") " + "Leipzig         " + " " + "14:07" + " " + "  42" + " " +
                             "  150k" + " " + "D-R-----";
    ASSERT_TRUE(history::decodeAsciiListLine(good));
    struct Case {
        const char* what;
        std::string line;
    };
    // The first two rows change the length to 78 and 80; the other three keep 79 and spoil one
    // column, so that length and content are tested apart.
    const std::vector<Case> cases = {
        {"one character short", good.substr(1)},
        {"one character more", good + " "},
        {"no clock time", good.substr(0, 53) + "14-07" + good.substr(58)},
        {"no flag letters", good.substr(0, 71) + "ABCDEFGH"},
        {"no day", "xx" + good.substr(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(history::decodeAsciiListLine(c.line));
    }
}

}  // namespace
}  // namespace mailer_test
