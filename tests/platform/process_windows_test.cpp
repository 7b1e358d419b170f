// The process on Windows: the command line, the environment, the program
// file and the host's version, all as code page 437 bytes.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/command_line_windows.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace {

using Args = std::vector<std::string>;

TEST(WindowsCommandLine, SplitByTheSystemsRulesAndTurnedIntoCodePage437) {
    struct Row {
        const char* what;
        std::u16string line;
        Args args;
    };
    // C++ escaping doubles each backslash here. In the row with three, the command line holds
    // a\\\"b: the first two backslashes become one and the third makes the quote an ordinary
    // character. After CONCORD there are two, which become one, and the quote still ends the
    // quoted part, so /W is an argument of its own. The program's name is never among the results.
    // U+1F600 takes two UTF-16 units but gives a single question mark.
    const Row rows[] = {
        {"no arguments", u"relaydex.exe", {}},
        {"the program's name in quotes, with blanks",
         u"\"C:\\Program Files\\relaydex.exe\" /W",
         {"/W"}},
        {"blanks and tabs between", u"relaydex  /CC:\\CONCORD\\\t/L3", {"/CC:\\CONCORD\\", "/L3"}},
        {"a quoted text keeps its blanks",
         u"relaydex \"/TEXT1:Hello World\" /W",
         {"/TEXT1:Hello World", "/W"}},
        {"quotes in the middle of an argument", u"relaydex /TEXT1:\"a b\"c", {"/TEXT1:a bc"}},
        {"a backslash before a quote makes it a quote",
         u"relaydex /TEXT1:say\\\"hi\\\"",
         {"/TEXT1:say\"hi\""}},
        {"two backslashes before a quote are one, and the quote opens",
         u"relaydex \"/CC:\\CONCORD\\\\\" /W",
         {"/CC:\\CONCORD\\", "/W"}},
        {"three backslashes before a quote are one and a quote",
         u"relaydex a\\\\\\\"b",
         {"a\\\"b"}},
        {"backslashes elsewhere stay", u"relaydex C:\\\\X\\Y", {"C:\\\\X\\Y"}},
        {"an empty argument in quotes", u"relaydex \"\" /W", {"", "/W"}},
        {"umlauts become code page 437", u"relaydex /TEXT1:M\u00FCller", {"/TEXT1:M\x81ller"}},
        {"a character outside it becomes a question mark",
         u"relaydex /TEXT2:5\u20AC\u00E3",
         {"/TEXT2:5??"}},
        {"one question mark for a pair of surrogates",
         u"relaydex /TEXT1:\U0001F600!",
         {"/TEXT1:?!"}},
        {"an empty line has no arguments", u"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::argumentsOfCommandLine(row.line), row.args);
    }
}

TEST(WindowsCommandLine, ComesFromTheSystemNotFromArgv) {
    const wchar_t* line = ::GetCommandLineW();
    // wchar_t is 16 bits wide on Windows, so the cast reads the same UTF-16 units.
    const std::u16string whole(reinterpret_cast<const char16_t*>(line));
    // Three dummy arguments that must not turn up in the result: it has to equal the split of the
    // system's own line.
    char name[] = "ignored";
    char* argv[] = {name, name, name, nullptr};
    EXPECT_EQ(platform::commandLineArguments(3, argv), platform::argumentsOfCommandLine(whole));
}

TEST(WindowsEnvironment, GivesVariablesInCodePage437) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"RELAYDEX_TEST_SET", L"C:\\M\u00FCLLER\\"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"RELAYDEX_TEST_BLANK", L""));
    // A null value deletes the variable, whereas the empty string above leaves it set.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"RELAYDEX_TEST_UNSET", nullptr));
    // Long enough to show up a value cut off at a small fixed buffer.
    const std::wstring longValue(300, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"RELAYDEX_TEST_LONG", longValue.c_str()));
    const platform::Environment env = platform::systemEnvironment();
    // The hex escape ends at the L, which is no hex digit; a letter from A to F in its place would
    // be read as part of the number.
    EXPECT_EQ(env.get("RELAYDEX_TEST_SET"), "C:\\M\x81LLER\\");
    // GetEnvironmentVariableW returns 0 for a blank variable as well as for a missing one, so the
    // two cases are checked apart.
    EXPECT_EQ(env.get("RELAYDEX_TEST_BLANK"), "") << "set but blank is not absent";
    EXPECT_EQ(env.get("RELAYDEX_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(env.get("RELAYDEX_TEST_LONG"), std::string(300, 'x'));
    for (const wchar_t* name :
         {L"RELAYDEX_TEST_SET", L"RELAYDEX_TEST_BLANK", L"RELAYDEX_TEST_LONG"})
        ::SetEnvironmentVariableW(name, nullptr);
}

TEST(WindowsProgramFile, IsTheRunningTestProgram) {
    const std::string path = platform::programFilePath();
    // The whole path has to match: a drive letter, a backslash, any directories, then the
    // program's name. Case is ignored because Windows file names ignore it.
    EXPECT_TRUE(std::regex_match(
        path, std::regex(R"([A-Za-z]:\\.*\\relaydex_platform_tests\.exe)", std::regex::icase)))
        << path;
    // The path comes as code page 437 bytes and has to be widened again for the wide system call.
    const std::u16string wide = platform::utf16FromCp437(path);
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit means nothing until this has
    // passed.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(WindowsHostVersion, NamesWindowsWithItsMajorAndMinorVersion) {
    const platform::HostVersion host = platform::hostVersion();
    EXPECT_FALSE(host.dos);
    // Only a lower bound, as the version depends on the host; the name is then built from the same
    // two numbers, so 10 and 0 must give "Windows 10.0".
    EXPECT_GE(host.major, 5);
    EXPECT_EQ(host.name,
              "Windows " + std::to_string(host.major) + "." + std::to_string(host.minor));
}

TEST(WindowsMemory, FreeMemoryIsSomeOfThePhysicalMemory) {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the size is filled in beforehand.
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    const std::uint64_t free = platform::freeMemoryKilobytes();
    EXPECT_GT(free, 0u);
    // ullTotalPhys is in bytes, hence the division.
    EXPECT_LE(free, status.ullTotalPhys / 1024);
}

TEST(WindowsStandardHandles, AMissingOneBecomesNul) {
    const HANDLE before = ::GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, nullptr));
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    platform::ensureStandardDescriptors();
    // Fetched before the next line puts the original handle back. That happens ahead of the
    // assertions, so a fatal one cannot leave the process without its standard error.
    const HANDLE now = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, before);
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, INVALID_HANDLE_VALUE);
    // NUL is a character device; a disk file or a pipe would report another type.
    EXPECT_EQ(::GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR));
    DWORD written = 0;
    // NUL discards what it gets but reports all of it as written.
    EXPECT_TRUE(::WriteFile(now, "lost", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(::GetStdHandle(STD_OUTPUT_HANDLE), output) << "a handle that is there stays";
    ::CloseHandle(now);
}

}  // namespace
