/*
 * Checks on Windows how the ASCII lastcaller list is trimmed and when it is left alone. The
 * fixture caps the list at five entries, adds one call through ADDTOASCHI and compares the file's
 * bytes with the header and numbered old entries. Other holders are played by the test itself, as
 * a second host lock on the same directory and the name "list", or as an open reader of the list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailer/ascii_list.h"
#include "mailer_fixtures.h"
#include "platform/files.h"
#include "platform/open_file.h"

namespace mailer_test {
namespace {

const std::string kHeader =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags\r\n"
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------\r\n";

// Entries are 79 characters plus CR LF, so 81 bytes, which the size sums in the tests rely on. The
// text is 14 characters for numbers up to 9999 and fits the 16-byte buffer with its terminator.
std::string oldEntries(int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "old entry %04d", i);
        lines += padded(text, 79) + "\r\n";
    }
    return lines;
}

// Windows moves no file over one that a handle holds open: the list's turn
// is a lock of the host, and the trim lets go of the old list before the
// rename while it keeps the turn.
class WindowsAsciiList : public MailerTest {
  protected:
    void SetUp() override { maxEntries = 5; }
    std::string list() const { return name("LASTCALL.ASC"); }
    bool add() { return ADDTOASCHI(run(), remoteCall(), target(list(), 2), false); }
    // Whether another run could take the list's turn now.
    bool turnFree() {
        platform::OpenFile other;
        other.hostLock = platform::openHostLock(run().names, dir.path.string(), "list");
        // With no waiting time the probe answers at once, even from inside the run's own steps.
        platform::FileIo quick;
        quick.lockWaitSeconds = 0;
        return platform::lockFor(quick, other.hostLock) == platform::LockResult::Locked;
    }
};

TEST_F(WindowsAsciiList, AFullListIsTrimmedWhileTheRunHoldsItsTurn) {
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 5));
    int held = 0;
    // The callbacks run later, inside add(), so step is captured by value; held is counted because
    // a step that is not shown would otherwise skip its check unnoticed.
    for (const char* step : {"- Closing ASCII lastcaller file", "- Deleting ASCII lastcaller file",
                             "- Renaming temporary ASCII lastcaller file"}) {
        whenShown(step, [&, step] {
            SCOPED_TRACE(step);
            EXPECT_FALSE(turnFree());
            ++held;
        });
    }
    ASSERT_TRUE(add());
    EXPECT_EQ(held, 3);
    const std::string listed = readBytesOf(native("LASTCALL.ASC"));
    // Five old entries and a new one exceed the limit of five, so entry 1 goes: 4 * 81 = 324 bytes
    // of old entries stay, and the new entry brings the total to 405 after the header.
    EXPECT_EQ(listed.substr(0, kHeader.size() + 4 * 81), kHeader + oldEntries(2, 5));
    EXPECT_EQ(listed.size(), kHeader.size() + 5 * 81);
    EXPECT_FALSE(exists(native("RELAYDEX.$$$")));
    EXPECT_TRUE(turnFree()) << "the turn is given back";
}

TEST_F(WindowsAsciiList, ARunWaitingForTheTurnIsToldTheListIsLocked) {
    writeBytes(native("LASTCALL.ASC"), kHeader + oldEntries(1, 2));
    platform::OpenFile other;
    other.hostLock = platform::openHostLock(run().names, dir.path.string(), "list");
    ASSERT_EQ(platform::lockFor(platform::FileIo{}, other.hostLock), platform::LockResult::Locked);
    // A short wait keeps the test quick, since the lock is held until the test ends.
    run().io.lockWaitSeconds = 0.05;
    EXPECT_FALSE(add());
    EXPECT_EQ(shown().back(), "? Unable to open ASCII lastcaller file " + list() + " it's locked");
    EXPECT_EQ(readBytesOf(native("LASTCALL.ASC")), kHeader + oldEntries(1, 2));
}

TEST_F(WindowsAsciiList, AListAReaderHoldsOpenIsNotReplacedAndNothingIsLost) {
    // The list is already full, so adding a call needs the replacement that the open reader
    // prevents.
    const std::string before = kHeader + oldEntries(1, 5);
    writeBytes(native("LASTCALL.ASC"), before);
    platform::OpenFile reader(
        platform::openFile(run().names, list(), platform::Access::Read, platform::Share::DenyNone));
    ASSERT_TRUE(reader.isOpen());
    EXPECT_FALSE(add());
    EXPECT_EQ(shown().back(), "? Unable to open ASCII lastcaller file " + list() + " it's locked");
    EXPECT_EQ(readBytesOf(native("LASTCALL.ASC")), before);
}

}  // namespace
}  // namespace mailer_test
