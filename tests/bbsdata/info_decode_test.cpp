#include "bbsdata/info_decode.h"

#include <gtest/gtest.h>

#include "bbs_fixtures.h"
#include "bbsdata/lastcall.h"
#include "bbsdata/userbase.h"
#include "run/run_settings.h"

namespace bbsfix {
namespace {

using history::EntryKind;

TEST(InfoDecode, HandBuiltLastcallRecordReadsBackFieldByField) {
    LastcallCall call;
    call.name = "  John Doe ";
    call.line = 7;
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
    EXPECT_EQ(entry->login.year, 1997);
    EXPECT_EQ(entry->login.month, 1);
    EXPECT_EQ(entry->login.day, 5);
    EXPECT_EQ(entry->login.hour, 9);
    EXPECT_EQ(entry->login.minute, 5);
    EXPECT_EQ(entry->login.second, 0);
    EXPECT_FALSE(entry->downloadCount);
}

TEST(InfoDecode, SpeedZeroIsALocalLoginAndACallOverMidnightCountsOnTheClock) {
    LastcallCall call;
    call.speedHundreds = 0;
    call.login = stampOf(kDay5Jan1997, 23, 50, 0);
    call.logout = stampOf(kDay5Jan1997 + 1, 0, 10, 0);
    const std::string record = lastcallRecord(call);
    const auto entry = history::decodeInfoRecord(record);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, EntryKind::LocalLogin);
    EXPECT_EQ(entry->minutesOnline, 20u);
}

TEST(InfoDecode, InfoFileWrittenByTheConverterReadsBack) {
    Node node;
    node.run().settings.mailerType = kMcMail;
    node.put("USERINFO.IDX", indexOf({nameKey("John Doe")}));
    node.put("USERINFO.DAT", userDataFile({{"John Doe", 6, 2048}}));
    node.put("MCMAIL3.INH", "");
    LastcallCall call;
    call.line = 3;
    call.city = "Ottawa";
    node.put("LASTCALL.DAT", lastcallRecord(call));
    ASSERT_TRUE(
        CONC2MAILE(node.run(), node.path("LASTCALL.DAT"), node.path("MCMAIL3.INH"), 3, "", 0));
    const std::string info = readBytesOf(node.dir.file("RELAYDEX.003"));
    const auto entry = history::decodeInfoRecord(info);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "John Doe");
    EXPECT_EQ(entry->city, "Ottawa");
    EXPECT_EQ(entry->line, 3);
    EXPECT_EQ(entry->bps, 28800u);
    EXPECT_EQ(entry->minutesOnline, 42u);
    EXPECT_EQ(entry->flags, "D-R-----");
}

TEST(InfoDecode, OnlyAWholeRecordDecodes) {
    const std::string record = lastcallRecord(LastcallCall{});
    EXPECT_FALSE(history::decodeInfoRecord(record.substr(0, 139)));
    EXPECT_FALSE(history::decodeInfoRecord(record + "x"));
}

}  // namespace
}  // namespace bbsfix
