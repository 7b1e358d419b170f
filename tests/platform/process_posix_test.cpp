/*
 * Checks what the process layer reports about its POSIX host: environment variables, the program's
 * own path, the working directory, the kernel version and free memory. Two kinds of test
 * alternate. Table tests pass literal text or numbers to hostVersionFrom, memAvailableKilobytes
 * and availableKilobytes, so their results do not depend on the machine. Host tests compare the
 * live answer with what setenv, stat, uname or the filesystem library says. The tests that change
 * the environment or the working directory undo it at their end, because both belong to the whole
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace {

TEST(SystemEnvironment, GivesVariablesAsTheyAreSet) {
    ::setenv("RELAYDEX_TEST_SET", "C:\\CONCORD\\", 1);
    ::setenv("RELAYDEX_TEST_BLANK", "", 1);
    ::unsetenv("RELAYDEX_TEST_UNSET");
    // Built after the variables are set, so the test holds whether they are read here or at each
    // get.
    platform::Environment env = platform::systemEnvironment();
    EXPECT_EQ(env.get("RELAYDEX_TEST_SET"), "C:\\CONCORD\\");
    EXPECT_EQ(env.get("RELAYDEX_TEST_BLANK"), "") << "set but blank is not absent";
    EXPECT_EQ(env.get("RELAYDEX_TEST_UNSET"), std::nullopt);
    ::unsetenv("RELAYDEX_TEST_SET");
    ::unsetenv("RELAYDEX_TEST_BLANK");
}

TEST(ProgramFilePath, IsTheRunningTestBinary) {
    std::filesystem::path path = platform::programFilePath();
    EXPECT_TRUE(path.is_absolute()) << path;
    // The name of the test executable itself: renaming the build target breaks this check.
    EXPECT_EQ(path.filename(), "relaydex_platform_tests");
    struct stat st {};
    // Fatal on failure, since st would stay zeroed and both mode checks below would fail for a
    // misleading reason.
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

// A short path and one longer than any first guess of its length.
TEST(CurrentDirectory, IsTheDirectoryTheProcessWorksIn) {
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    // The process id keeps the trees of two simultaneous runs apart.
    const fs::path base =
        fs::temp_directory_path() / ("relaydex-cwd-" + std::to_string(::getpid()));
    fs::path deep = base;
    // Twelve levels of 40 letters and a separator add 12 * 41 = 492 bytes, which takes the path
    // past 500 once the base is counted.
    for (int level = 0; level < 12; ++level)
        deep /= std::string(40, static_cast<char>('a' + level));
    fs::create_directories(deep);
    for (const fs::path& place : {base, deep}) {
        SCOPED_TRACE(place.string());
        fs::current_path(place);
        // canonical resolves symbolic links, so the expected text is the real path even where the
        // temporary directory is reached through a link.
        EXPECT_EQ(platform::currentDirectory(), fs::canonical(place).string());
    }
    // The process has to leave the tree before it is removed.
    fs::current_path(before);
    fs::remove_all(base);
    EXPECT_GT(deep.string().size(), 500u);
}

TEST(HostVersion, ReadsTheKernelRelease) {
    struct Row {
        const char* sysname;
        const char* release;
        int major;
        int minor;
        const char* name;
    };
    // The name keeps the leading digits and dots of the release: "6.1.0-18-amd64" stops at the
    // hyphen and "4.19.0+" at the plus. A missing minor number counts as 0, and a release that
    // starts with no digit leaves the system name alone, without a trailing blank.
    const Row rows[] = {
        {"Linux", "6.1.0-18-amd64", 6, 1, "Linux 6.1.0"},
        {"Linux", "5.15.153.1-microsoft-standard-WSL2", 5, 15, "Linux 5.15.153.1"},
        {"Linux", "6.8", 6, 8, "Linux 6.8"},
        {"Linux", "4.19.0+", 4, 19, "Linux 4.19.0"},
        {"Linux", "3", 3, 0, "Linux 3"},
        {"Linux", "rc1", 0, 0, "Linux"},
        {"Linux", "", 0, 0, "Linux"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.release);
        platform::HostVersion version = platform::hostVersionFrom(row.sysname, row.release);
        EXPECT_FALSE(version.dos);
        EXPECT_EQ(version.major, row.major);
        EXPECT_EQ(version.minor, row.minor);
        EXPECT_EQ(version.name, row.name);
    }
}

TEST(HostVersion, NamesThisHost) {
    utsname host{};
    ASSERT_EQ(::uname(&host), 0);
    platform::HostVersion version = platform::hostVersion();
    EXPECT_FALSE(version.dos);
    std::string prefix = std::string(host.sysname) + " ";
    // rfind from position 0 can match only at the start, so this is a prefix check. It is fatal
    // because substr below throws when the name is shorter than the prefix.
    ASSERT_EQ(version.name.rfind(prefix, 0), 0u) << version.name;
    std::string release = version.name.substr(prefix.size());
    EXPECT_EQ(std::string(host.release).rfind(release, 0), 0u) << release;
    EXPECT_EQ(release.rfind(std::to_string(version.major) + "." + std::to_string(version.minor), 0),
              0u)
        << release;
}

TEST(FreeMemory, TakesMemAvailableFromMeminfo) {
    struct Row {
        const char* what;
        std::string meminfo;
        std::optional<std::uint64_t> kilobytes;
    };
    // Absent, damaged and overflowing figures all give nullopt rather than 0 or a wrapped value;
    // the long number has more than the 20 digits a 64-bit integer can hold.
    const Row rows[] = {
        {"usual layout",
         "MemTotal:       16318480 kB\nMemFree:         1120044 kB\n"
         "MemAvailable:   10420904 kB\nBuffers:          512000 kB\n",
         10420904},
        {"last line without newline", "MemTotal: 100 kB\nMemAvailable: 42 kB", 42},
        {"no MemAvailable line (old kernel)", "MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},
        {"damaged number", "MemAvailable:   kB\n", std::nullopt},
        {"too large a number", "MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::memAvailableKilobytes(row.meminfo), row.kilobytes);
    }
}

TEST(FreeMemory, IsTheSmallestOfAvailableAndTheLimits) {
    struct Row {
        const char* what;
        std::optional<std::uint64_t> available, addressSpace, data;
        std::uint64_t kilobytes;
    };
    // nullopt stands for a figure that is not known or a limit that is not set, and takes no part
    // in the minimum: 500000, 400000 and 200000 give 200000. With no figure at all the result is
    // 0.
    const Row rows[] = {
        {"no limits", 500000, std::nullopt, std::nullopt, 500000},
        {"address-space limit below", 500000, 300000, std::nullopt, 300000},
        {"data limit below", 500000, std::nullopt, 120, 120},
        {"both limits, data smaller", 500000, 400000, 200000, 200000},
        {"limits above available", 500000, 900000, 800000, 500000},
        {"nothing known but a limit", std::nullopt, 640, std::nullopt, 640},
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::availableKilobytes(row.available, row.addressSpace, row.data),
                  row.kilobytes);
    }
}

TEST(FreeMemory, ReportsSomethingOnThisHost) {
    // The amount changes from moment to moment, so only 0, the table's answer for nothing known,
    // is ruled out.
    EXPECT_GT(platform::freeMemoryKilobytes(), 0u);
}

}  // namespace
