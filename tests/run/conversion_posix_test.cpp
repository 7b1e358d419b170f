// The conversion on POSIX alone: an info file replaced while held elsewhere, a
// descriptor limit, a symbolic link, the directory lock of a run's turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter_fixture.h"
#include "platform/files.h"

using namespace conversion_test;

namespace {

// Where an info file held elsewhere can be replaced: on Windows the move over
// a file open without sharing fails.
TEST(LastcallFile, AnInfoFileHeldElsewhereIsTakenAsAbsentSoTheCallIsLookedUpAndAdded) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    putUnopenable(c.node.dir.file("RELAYDEX.001"));

    EXPECT_TRUE(c.convert());

    const std::string name = c.node.path("RELAYDEX.001");
    const std::optional<std::string> next =
        c.node.shownAfter("? Unable to open infofile " + name + ", it's locked");
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->starts_with("+ Attempting to look up John Doe"));
    EXPECT_EQ(c.history().size(), kMcMailEntryBytes);
    // Replaced, not written into: the call is not added again next time.
    EXPECT_EQ(c.infoFile(), lastcallRecord({}));
    EXPECT_EQ(c.node.t->shown.back(), "- Closing infofile");
    EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
}

// Every descriptor of the process in use, below a lowered limit, while it lives.
struct DescriptorsExhausted {
    rlimit saved{};
    std::vector<int> taken;
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : taken) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

TEST(LastcallFile, NoDescriptorLeftIsAnOpenFailureNotAMissingFile) {
    // Stored in another case: finding it needs a directory listing, which
    // needs a descriptor too.
    Converter c;
    c.node.put("lastcall.dat", lastcallRecord({}));
    {
        DescriptorsExhausted exhausted;
        ASSERT_EQ(errno, EMFILE);
        EXPECT_FALSE(c.convert());
    }
    const std::string path = c.node.path("LASTCALL.DAT");
    const std::vector<std::string> expected{
        "- Opening lastcall data file " + path,
        "? Unable to open lastcall data file " + path + ", it's locked"};
    EXPECT_EQ(c.node.t->shown, expected);
    EXPECT_FALSE(c.caller().userName.has_value());
}

TEST(InfoFile, ALinkPlantedInItsPlaceIsReplacedNotWrittenThrough) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    const std::string victim = c.node.dir.file("victim.dat");
    writeBytes(victim, "do not touch");
    ASSERT_EQ(::symlink(victim.c_str(), c.node.dir.file("RELAYDEX.001").c_str()), 0);

    EXPECT_TRUE(c.convert());

    EXPECT_EQ(readBytesOf(victim), "do not touch");
    EXPECT_FALSE(std::filesystem::is_symlink(c.node.dir.file("RELAYDEX.001")));
    EXPECT_EQ(c.infoFile(), lastcallRecord({}));
}

TEST(InfoFile, ARunOfTheSameLineHoldingItsTurnIsWaitedForThenReportedLocked) {
    Converter c;
    c.node.put("LASTCALL.DAT", lastcallRecord({}));
    c.node.run().io.lockWaitSeconds = 0;
    const platform::NativeHandle other =
        platform::openDirectory(platform::NameResolver{}, c.node.dir.path.string());
    ASSERT_TRUE(platform::isValid(other));
    ASSERT_TRUE(platform::lockHandle(other));

    EXPECT_FALSE(c.convert());

    platform::closeFile(other);
    EXPECT_EQ(c.node.t->shown.back(),
              "? Unable to open infofile " + c.node.path("RELAYDEX.001") + ", it's locked");
    EXPECT_EQ(c.history(), "");
    EXPECT_FALSE(c.hasInfoFile());
    EXPECT_EQ(openDescriptors(), c.descriptorsBefore);
}

}  // namespace
