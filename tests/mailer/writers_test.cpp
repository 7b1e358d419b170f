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
    bool write(int type, const CallerRecord& caller) {
        return writeToMailer(run(), type, caller, target(name("HISTORY"), 2, name("LASTCALL"), 3),
                             false);
    }
};

TEST_F(Writers, EachTypeReachesItsOwnWriter) {
    struct Row {
        int type;
        std::string firstLine;
    };
    const Row rows[] = {
        {kMcMail, "+ Attempting to add entry to McMail's inbound history"},
        {kInterMail, "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file"},
        {kFrontDoor, "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file"},
        {kAscii, "+ Attempting to add entry to ASCII lastcaller file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        t->shown.clear();
        write(row.type, remoteCall());
        ASSERT_FALSE(shown().empty());
        EXPECT_EQ(shown().front(), row.firstLine);
    }
}

TEST_F(Writers, FrontDoorGetsTheTaskNumberAndInterMailDoesNot) {
    writeBytes(native("LASTCALL"), "");
    ASSERT_TRUE(write(kInterMail, remoteCall()));
    EXPECT_EQ(byteAt(readBytesOf(native("HISTORY")), 89), 0u);
    platform::deleteFile(platform::NameResolver{}, name("HISTORY"));
    ASSERT_TRUE(write(kFrontDoor, remoteCall()));
    EXPECT_EQ(byteAt(readBytesOf(native("HISTORY")), 89), 3u);
}

TEST_F(Writers, UnknownTypeWritesNothing) {
    for (int type : {static_cast<int>(kMailerUnknown), 5, -1}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(write(type, remoteCall()));
    }
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(exists(native("HISTORY")));
}

// A record with every field absent still gives whole entries of the right size.
TEST_F(Writers, RecordWithAbsentFieldsGivesWholeEntries) {
    struct Row {
        int type;
        std::size_t size;
    };
    const Row rows[] = {{kMcMail, 202}, {kInterMail, 204}, {kFrontDoor, 204}, {kAscii, 240}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        platform::deleteFile(platform::NameResolver{}, name("HISTORY"));
        writeBytes(native("LASTCALL"), "");
        if (row.type == kMcMail) writeBytes(native("HISTORY"), "");
        ASSERT_TRUE(write(row.type, CallerRecord{}));
        EXPECT_EQ(readBytesOf(native("HISTORY")).size(), row.size);
    }
}

}  // namespace
}  // namespace mailer_test
