/*
 * Checks readWholeAndClose at both ends: a complete read returns the bytes, and a failed or short
 * one ends the run with code 5. Either way the file must be closed afterwards. Both tests ask for
 * 10 bytes and compare the status lines shown on the way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/open_file.h"
#include "status/reported_file.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ReadWhole, AReadThatFailsOrStopsShortEndsTheRunWithTheFileClosed) {
    struct Row {
        const char* what;
        const char* bytes;  // in the file; absent: its directory stands for it
        std::size_t limit;  // bytes per read the run allows
    };
    // A directory opens but refuses reads, four bytes cannot fill a request for ten, and in the
    // last row all ten are there but one read yields only four. That last row shows that a short
    // read ends the run and is not continued.
    const Row rows[] = {
        {"a handle that takes no reads", nullptr, 64},
        {"a file shorter than its size", "1234", 64},
        {"a file cut short while it is read", "1234567890", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::unique_ptr<TestRun> t = makeTestRun();
        platform::OpenFile file;
        if (row.bytes == nullptr) {
            file.handle = platform::openDirectory(t->run.names, dir.path.string());
        } else {
            writeBytes(dir.file("DATA"), row.bytes);
            file.handle = platform::openFile(t->run.names, dir.file("DATA"), platform::Access::Read,
                                             platform::Share::DenyNone);
        }
        ASSERT_TRUE(file.isOpen());
        t->run.io.maxBytesPerRead = row.limit;
        EXPECT_EQ(
            exitCodeOf([&] { readWholeAndClose(t->run, file, 10, 5, "- Closing data file"); }), 5);
        EXPECT_FALSE(file.isOpen());
        // Stops before the two lines are indexed if fewer were shown.
        ASSERT_GE(t->shown.size(), 2u);
        EXPECT_EQ(t->shown[0], "- Reading 10 bytes from file");
        EXPECT_EQ(t->shown[1], "! Error reading file, exiting...");
    }
}

TEST(ReadWhole, AWholeFileIsReadAndClosed) {
    TempDir dir;
    std::unique_ptr<TestRun> t = makeTestRun();
    writeBytes(dir.file("DATA"), "1234567890");
    platform::OpenFile file(platform::openFile(t->run.names, dir.file("DATA"),
                                               platform::Access::Read, platform::Share::DenyNone));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(readWholeAndClose(t->run, file, 10, 5, "- Closing data file"), "1234567890");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(t->shown, (Lines{"- Reading 10 bytes from file", "- Closing data file"}));
}

}  // namespace
