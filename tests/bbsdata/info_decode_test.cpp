/*
 * Decodes info records made by lastcallRecord and checks the fields, the kind of entry and the
 * refusal of records of the wrong length.
 */
#include "bbsdata/info_decode.h"

#include <gtest/gtest.h>

#include "bbs_fixtures.h"

namespace bbsfix {
namespace {

using history::EntryKind;

TEST(InfoDecode, HandBuiltLastcallRecordReadsBackFieldByField) {
    LastcallCall call;
    call.name = "  John Doe ";
    call.line = 7;
    // 0x81 sets the highest and the lowest bit, so letters stand at both ends of the flags text
    // and dashes for the six clear bits between.
    call.flags = 0x81;
    const std::string record = lastcallRecord(call);
    const auto entry = history::decodeInfoRecord(record);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, EntryKind::BbsCall);
    EXPECT_EQ(entry->name, "John Doe");
    EXPECT_EQ(entry->city, "Springfield");
    EXPECT_EQ(entry->bps, 28800u);
    EXPECT_EQ(entry->age, 34);
    EXPECT_EQ(entry->line, 7);
    EXPECT_EQ(entry->securityLevel, 100u);
    EXPECT_EQ(entry->flags, "D------C");
    EXPECT_EQ(entry->secondsOnline, 42u * 60 + 30);
    EXPECT_EQ(entry->minutesOnline, 42u);
    EXPECT_EQ(entry->login, (history::StoredTime{1997, 1, 5, 9, 5, 0}));
    EXPECT_FALSE(entry->downloadCount);
}

TEST(InfoDecode, SpeedZeroIsALocalLoginAndACallOverMidnightCountsOnTheClock) {
    LastcallCall call;
    call.speedHundreds = 0;
    // From 23:50 to 0:10 the next day is 20 minutes, though the clock time of the logout is the
    // smaller one.
    call.login = stampOf(kDay5Jan1997, 23, 50, 0);
    call.logout = stampOf(kDay5Jan1997 + 1, 0, 10, 0);
    const std::string record = lastcallRecord(call);
    const auto entry = history::decodeInfoRecord(record);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, EntryKind::LocalLogin);
    EXPECT_EQ(entry->minutesOnline, 20u);
}

TEST(InfoDecode, OnlyAWholeRecordDecodes) {
    const std::string record = lastcallRecord(LastcallCall{});
    // One byte short and one byte over are both refused, so the length must fit exactly.
    EXPECT_FALSE(history::decodeInfoRecord(record.substr(0, 139)));
    EXPECT_FALSE(history::decodeInfoRecord(record + "x"));
}

}  // namespace
}  // namespace bbsfix
