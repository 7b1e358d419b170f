/*
 * Checks how path texts are completed and cut, in DOS and Unix spelling, with tables of inputs and
 * expected results. The last test instead compares CMDPATH with the real path of the running
 * program.
 */
#include "platform/dos_path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace {

struct PathCase {
    const char* input;
    const char* expected;
};

TEST(Paths, PreppathAddsABackslashWhereOneIsMissing) {
    const PathCase cases[] = {
        {"", ""},
        {"C:", "C:"},
        {"C:\\BBS", "C:\\BBS\\"},
        {"C:\\BBS\\", "C:\\BBS\\"},
        {"BBS", "BBS\\"},
        {"/srv/bbs/", "/srv/bbs/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PREPPATH(c.input), c.expected);
    }
}

TEST(Paths, GetfpathKeepsTheDirectoryPart) {
    // The part kept ends in its separator or the drive's colon, so a file name can be put straight
    // behind it.
    const PathCase cases[] = {
        {"C:\\BBS\\LAST.TXT", "C:\\BBS\\"},
        {"C:LAST.TXT", "C:"},
        {"LAST.TXT", ""},
        {"C:\\LAST.TXT", "C:\\"},
        {"\\\\SERVER\\SHARE\\X", "\\\\SERVER\\SHARE\\"},
        {"/srv/export/last.txt", "/srv/export/"},
        {"", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(GETFPATH(c.input), c.expected);
    }
}

TEST(Paths, ProgramDirectoryLosesItsSeparatorExceptAtTheRoot) {
    const PathCase cases[] = {
        {"C:\\BBS\\RELAYDEX.EXE", "C:\\BBS"},
        {"C:\\RELAYDEX.EXE", "C:\\"},
        {"/usr/local/bin/relaydex", "/usr/local/bin"},
        {"/relaydex", "/"},
        {"C:/BBS/RELAYDEX.EXE", "C:/BBS"},
        {"RELAYDEX.EXE", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(programDirOf(c.input), c.expected);
    }
}

TEST(Paths, CmdpathIsTheDirectoryOfThisProgram) {
    const std::string program = platform::programFilePath();
    const std::string dir = CMDPATH();
    ASSERT_FALSE(dir.empty());
    // The extra 1 is the separator, so at least one character is left for the program's name.
    ASSERT_GT(program.size(), dir.size() + 1);
    // The program's name follows after one separator of the system's own.
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(program.rfind(dir + separator, 0), 0u);
    EXPECT_EQ(program.find_first_of("\\/", dir.size() + 1), std::string::npos);
}

}  // namespace
