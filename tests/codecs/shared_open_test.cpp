#include "codecs/shared_open.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

const platform::NameResolver kNames;

// Closes the handle however the test ends.
struct OpenHandle {
    explicit OpenHandle(platform::NativeHandle h) : handle(h) {}
    ~OpenHandle() {
        if (platform::isValid(handle)) platform::closeFile(handle);
    }
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    platform::NativeHandle handle;
};

TEST(Sopen, MissingFileGivesNoHandleAndIsNotCreated) {
    TempDir dir;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(SOPEN(kNames, dir.prefix() + "LASTCALL.DAT", mode), platform::kInvalidHandle);
        EXPECT_FALSE(exists(dir.file("LASTCALL.DAT")));
        EXPECT_FALSE(exists(dir.file("lastcall.dat")));
    }
    EXPECT_EQ(SOPEN(kNames, dir.prefix() + "NOSUCHDIR\\LASTCALL.DAT", 0), platform::kInvalidHandle);
    EXPECT_EQ(SOPEN(kNames, "", 0), platform::kInvalidHandle);
}

TEST(Sopen, ReadWriteOpenAndCloseLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::string contents;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"ends in a DOS end-of-file byte", "history\x1A"},
        {"ends in CR LF", "line 1\r\nline 2\r\n"},
        {"only NUL bytes", std::string(202, '\0')},
        {"every byte value",
         [] {
             std::string all;
             for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
             return all;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.file("INBOUND.HIS"), c.contents);
        {
            OpenHandle file(SOPEN(kNames, dir.prefix() + "INBOUND.HIS", 2));
            ASSERT_TRUE(platform::isValid(file.handle));
        }
        EXPECT_EQ(readBytesOf(dir.file("INBOUND.HIS")), c.contents);
    }
}

TEST(Sopen, ReadOnlyOpenReadsFromTheStartAndCannotWrite) {
    TempDir dir;
    const std::string record = "\x08John Doe" + std::string(131, ' ');
    writeBytes(dir.file("LASTCALL.DAT"), record);
    {
        OpenHandle file(SOPEN(kNames, dir.prefix() + "LASTCALL.DAT", 0));
        ASSERT_TRUE(platform::isValid(file.handle));
        EXPECT_EQ(platform::readBytes(file.handle, 9), "\x08John Doe");
        EXPECT_EQ(platform::writeFile(file.handle, "XX"), 0u);
    }
    EXPECT_EQ(readBytesOf(dir.file("LASTCALL.DAT")), record);
}

TEST(Sopen, WriteOnlyOpenWritesAtTheStartWithoutTruncating) {
    TempDir dir;
    writeBytes(dir.file("LASTCALL.IM"), "abcdef");
    {
        OpenHandle file(SOPEN(kNames, dir.prefix() + "LASTCALL.IM", 1));
        ASSERT_TRUE(platform::isValid(file.handle));
        EXPECT_EQ(platform::writeFile(file.handle, "XY"), 2u);
        char byte = 0;
        EXPECT_EQ(platform::readFile(file.handle, &byte, 1).count, 0u);
    }
    EXPECT_EQ(readBytesOf(dir.file("LASTCALL.IM")), "XYcdef");
}

TEST(Sopen, ReadWriteOpenReadsAndOverwritesInPlace) {
    TempDir dir;
    writeBytes(dir.file("INBOUND.HIS"), "0123456789");
    {
        OpenHandle file(SOPEN(kNames, dir.prefix() + "INBOUND.HIS", 2));
        ASSERT_TRUE(platform::isValid(file.handle));
        EXPECT_EQ(platform::readBytes(file.handle, 3), "012");
        ASSERT_EQ(platform::seekFile(file.handle, 0, platform::SeekFrom::End), 10);
        EXPECT_EQ(platform::writeFile(file.handle, "AB"), 2u);
    }
    EXPECT_EQ(readBytesOf(dir.file("INBOUND.HIS")), "0123456789AB");
}

TEST(Sopen, OtherLinesMayHoldTheFileOpenAtTheSameTime) {
    TempDir dir;
    writeBytes(dir.file("INBOUND.HIS"), "shared");
    OpenHandle other(platform::openFile(kNames, dir.prefix() + "INBOUND.HIS",
                                        platform::Access::ReadWrite, platform::Share::DenyNone));
    ASSERT_TRUE(platform::isValid(other.handle));
    OpenHandle ours(SOPEN(kNames, dir.prefix() + "INBOUND.HIS", 2));
    ASSERT_TRUE(platform::isValid(ours.handle));
    EXPECT_NE(ours.handle, other.handle);
    EXPECT_EQ(platform::readBytes(ours.handle, 6), "shared");
}

TEST(Sopen, RefusesUnknownAccessModesAndDirectories) {
    TempDir dir;
    writeBytes(dir.file("USERINFO.IDX"), "index");
    for (int mode : {-1, 3, 4, 255}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(SOPEN(kNames, dir.prefix() + "USERINFO.IDX", mode), platform::kInvalidHandle);
    }
    EXPECT_EQ(readBytesOf(dir.file("USERINFO.IDX")), "index");
    EXPECT_EQ(SOPEN(kNames, dir.path.string(), 0), platform::kInvalidHandle);
}

TEST(Sopen, FindsTheFileUnderTheSystemsUpperCaseName) {
    TempDir dir;
    writeBytes(dir.file("setup.fd"), "config");
    OpenHandle file(SOPEN(kNames, dir.prefix() + "SETUP.FD", 0));
    ASSERT_TRUE(platform::isValid(file.handle));
    EXPECT_EQ(platform::readBytes(file.handle, 6), "config");
}

}  // namespace
