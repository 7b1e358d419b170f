/*
 * Checks how the version of the host becomes a name and a version word. dosOsName derives a name
 * from a pair of DOS version numbers, and setOsText uses that derivation only for a host marked as
 * DOS; any other host keeps its own name. The last test does the same with the real host.
 */
#include "run/os_text.h"

#include <gtest/gtest.h>

#include "run/run_settings.h"

namespace {

TEST(OsText, NamesOfDosVersionPairs) {
    struct Case {
        int major;
        int minor;
        const char* name;
    };
    // Under major 20 the minor decides: 30 to 39 read as Warp V3.0x and 41 to 49 as Warp V4.0x,
    // while 40 stays V2.40. Under major 7 only 0 and 10 are Windows 95, so 7.20 falls back to a
    // plain DOS name.
    const Case cases[] = {
        {20, 40, "OS/2 V2.40"},      {20, 30, "OS/2 Warp V3.00"}, {20, 39, "OS/2 Warp V3.09"},
        {20, 41, "OS/2 Warp V4.01"}, {20, 45, "OS/2 Warp V4.05"}, {20, 49, "OS/2 Warp V4.09"},
        {20, 50, "OS/2 V2.50"},      {20, 10, "OS/2 V2.10"},      {30, 0, "OS/2 V3.00"},
        {7, 0, "Windows 95"},        {7, 10, "Windows 95 B"},     {7, 20, "DOS V7.20"},
        {6, 22, "DOS V6.22"},        {6, 20, "DOS V6.20"},        {5, 0, "DOS V5.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(dosOsName(c.major, c.minor), c.name);
    }
}

TEST(OsText, VersionWordHoldsMajorLowAndMinorHigh) {
    // 6.22 gives 22 * 256 + 6 = 5638.
    EXPECT_EQ(versionWordOf({true, 6, 22, ""}), 22 * 256 + 6);
    EXPECT_EQ(versionWordOf({true, 5, 0, ""}), 5);
    EXPECT_EQ(versionWordOf({true, 6, 20, ""}), 6 + 20 * 256);
    EXPECT_EQ(versionWordOf({false, 6, 1, "Linux 6.1.0"}), 6 + 256);
}

TEST(OsText, ADosHostIsNamedByTheDerivationAnyOtherByItsOwnNameAndRelease) {
    struct Case {
        platform::HostVersion host;
        const char* name;
    };
    // The first host carries a name that must not show up in the result.
    const Case cases[] = {
        {{true, 20, 30, "ignored"}, "OS/2 Warp V3.00"},
        {{false, 6, 1, "Linux 6.1.0"}, "Linux 6.1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessState process;
        setOsText(process, c.host);
        EXPECT_EQ(process.osMajor, c.host.major);
        EXPECT_EQ(process.osMinor, c.host.minor);
        EXPECT_EQ(process.osName, c.name);
    }
}

TEST(OsText, TheRealHostIsNotTakenForDos) {
    const platform::HostVersion host = platform::hostVersion();
    ProcessState process;
    setOsText(process, host);
    EXPECT_EQ(process.osName, host.name);
    EXPECT_EQ(OSVERSION(), versionWordOf(host));
    // rfind from position 0 finds only a prefix, so npos means that the name does not start with
    // DOS.
    EXPECT_EQ(process.osName.rfind("DOS", 0), std::string::npos);
}

}  // namespace
