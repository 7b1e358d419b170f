/*
 * These tests check that writeToMailer picks the writer for each MailerType and hands it the right
 * parts of the target. All go through the write helper, which uses one target with HISTORY and
 * LASTCALL for every type. The writers are told apart by their first reported line, by one byte of
 * the entry or by the entry's size.
 */
#include "mailer/writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/writer_target.h"
#include "mailer_fixtures.h"

namespace mailer_test {
namespace {

class Writers : public MailerTest {
  protected:
    bool write(MailerType type, const CallerRecord& caller) {
        return writeToMailer(run(), type, caller, target(name("HISTORY"), 2, name("LASTCALL"), 3),
                             false);
    }
};

TEST_F(Writers, EachTypeReachesItsOwnWriter) {
    struct Row {
        MailerType type;
        std::string firstLine;
    };
    const Row rows[] = {
        {MailerType::McMail, "+ Attempting to add entry to McMail's inbound history"},
        {MailerType::InterMail,
         "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file"},
        {MailerType::FrontDoor,
         "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file"},
        {MailerType::Ascii, "+ Attempting to add entry to ASCII lastcaller file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        // Without clearing, front() would give the first row's line again for each later row.
        t->shown.clear();
        // The result is not checked, because no files are prepared here and the first line is
        // reported even if the writer then gives up.
        write(row.type, remoteCall());
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().front(), row.firstLine);
    }
}

TEST_F(Writers, FrontDoorGetsTheTaskNumberAndInterMailDoesNot) {
    writeBytes(native("LASTCALL"), "");
    ASSERT_TRUE(write(MailerType::InterMail, remoteCall()));
    EXPECT_EQ(byteAt(readBytesOf(native("HISTORY")), 89), 0u);
    // Without the old file the next entry starts at offset 0 again, so byte 89 is read from
    // FrontDoor's entry. It holds the 3 that the helper passes along with LASTCALL.
    platform::deleteFile(platform::NameResolver{}, name("HISTORY"));
    ASSERT_TRUE(write(MailerType::FrontDoor, remoteCall()));
    EXPECT_EQ(byteAt(readBytesOf(native("HISTORY")), 89), 3u);
}

TEST_F(Writers, UnknownTypeWritesNothing) {
    for (MailerType type :
         {MailerType::Unknown, static_cast<MailerType>(5), static_cast<MailerType>(-1)}) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_FALSE(write(type, remoteCall()));
    }
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(exists(native("HISTORY")));
}

// A record with every field absent still gives whole entries of the right size.
TEST_F(Writers, RecordWithAbsentFieldsGivesWholeEntries) {
    struct Row {
        MailerType type;
        std::size_t size;
    };
    const Row rows[] = {{MailerType::McMail, 202},
                        {MailerType::InterMail, 204},
                        {MailerType::FrontDoor, 204},
                        {MailerType::Ascii, 240}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        platform::deleteFile(platform::NameResolver{}, name("HISTORY"));
        writeBytes(native("LASTCALL"), "");
        // McMail's writer needs a history that exists, while the other writers create theirs.
        if (row.type == MailerType::McMail) writeBytes(native("HISTORY"), "");
        ASSERT_TRUE(write(row.type, CallerRecord{}));
        EXPECT_EQ(readBytesOf(native("HISTORY")).size(), row.size);
    }
}

}  // namespace
}  // namespace mailer_test
