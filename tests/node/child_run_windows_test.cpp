// Programs started on Windows: their command line, environment, output and end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "node/child_run_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "node/child_run.h"
#include "node/system_windows.h"

namespace {

using node::windows::utf8Of;

// Splits with Windows' own function, so that the quoting is measured against the system's rules
// and not against a copy of them in the test.
std::vector<std::wstring> splitByTheSystem(const std::wstring& line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
    // The words are copied before the release, because the pointers and their texts lie in the one
    // block that LocalFree gives back.
    std::vector<std::wstring> split(words, words + count);
    ::LocalFree(words);
    return split;
}

// Writes straight to the handle, so no text mode turns a line feed into CR LF and the tests can
// compare exact bytes. Nothing stays in a buffer that would need a flush before ExitProcess.
void writeOut(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

// The test program is its own child: started with --child-probe it acts as
// the run's program before GoogleTest starts, and ends there.
//   --child-probe exit N ARG...  prints each ARG on a line, then PROBE_VALUE
//                                and PROBE_PARENT, and ends with N
//   --child-probe hang           waits until Ctrl+Break or a kill ends it
//   --child-probe deaf           waits until a kill ends it
//   --child-probe spawn N        starts a deaf probe that holds the output,
//                                prints its process id, ends with N (hangs
//                                for N = hang)
[[maybe_unused]] const bool probed = [] {
    const std::vector<std::wstring> args = splitByTheSystem(::GetCommandLineW());
    // An ordinary start of the tests leaves here with false and goes on to main. Past this line
    // the process either exits or sleeps for ever, so a mode it does not know lasts until the
    // run's time is up.
    if (args.size() < 3 || args[1] != L"--child-probe") return false;
    if (args[2] == L"exit" && args.size() >= 4) {
        // Words 0 to 3 are the program, --child-probe, exit and the code, so the arguments to
        // print start at 4.
        for (std::size_t i = 4; i < args.size(); ++i) writeOut(utf8Of(args[i]) + "\n");
        for (const wchar_t* name : {L"PROBE_VALUE", L"PROBE_PARENT"}) {
            wchar_t value[256];
            const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
            // A length of 0 stands for a variable that is not set, but an empty one gives it too,
            // so both print "(unset)".
            writeOut(length > 0 ? utf8Of(std::wstring(value, length)) + "\n" : "(unset)\n");
        }
        ::ExitProcess(static_cast<UINT>(std::stoul(args[3])));
    }
    if (args[2] == L"spawn" && args.size() == 4) {
        // The path is quoted because it may contain blanks. The line is a string of its own
        // because CreateProcessW may write into the buffer it is given.
        std::wstring line = L"\"" + args[0] + L"\" --child-probe deaf";
        STARTUPINFOW info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION started{};
        // TRUE lets the new process inherit the handles, and so it keeps the run's output open
        // after this one has ended.
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &info, &started)) {
            ::ExitProcess(99);
        }
        writeOut("spawned " + std::to_string(started.dwProcessId) + "\n");
        // The id is already written at this point, so the test can find the spawned process
        // whether this one ends or hangs.
        if (args[3] != L"hang") ::ExitProcess(static_cast<UINT>(std::stoul(args[3])));
        ::Sleep(INFINITE);
    }
    // Returning TRUE tells the system that the event is dealt with, so Ctrl+Break no longer ends
    // this process.
    if (args[2] == L"deaf") ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    if (args[2] == L"hang") writeOut("waiting\n");
    ::Sleep(INFINITE);
    // Not reached, since a Sleep of INFINITE does not return.
    return true;
}();

std::string self() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The path is built from the returned length and turned into code page 437 for ChildRun's
    // program name.
    return node::windows::cp437Of(std::wstring_view(path, length));
}

node::ChildRun probeRun(std::vector<std::string> args) {
    node::ChildRun run;
    run.program = self();
    // The marker has to come first, because the probe looks for it directly behind the program
    // name.
    run.args = {"--child-probe"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.environment = {"PROBE_VALUE=from the node file"};
    // Long enough not to matter for a probe that ends by itself, but a bound if one does not. The
    // tests of the time limit set 0.5 instead.
    run.timeoutSeconds = 60;
    return run;
}

TEST(CommandLine, EachArgumentComesBackAsItWasThroughTheSystemsSplit) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"/T1", L"/T1"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\CONCORD\\", L"C:\\CONCORD\\"},
        {L"C:\\My BBS\\", L"\"C:\\My BBS\\\\\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"a\\\\b c", L"\"a\\\\b c\""},
        {L"\"", L"\"\\\"\""},
        {L"/TEXT1:M\u00fcller", L"/TEXT1:M\u00fcller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8Of(c.argument));
        EXPECT_EQ(node::windows::quotedArgument(c.argument), c.quoted);
        // The neighbours on both sides show an argument that swallows the next one or falls into
        // two. The program's path has a blank, so its quoting is tested along with them.
        const std::wstring line = node::windows::commandLineOf(
            L"C:\\Program Files\\Relaydex\\relaydex.exe", {L"before", c.argument, L"after"});
        const std::vector<std::wstring> split = splitByTheSystem(line);
        ASSERT_EQ(split.size(), 4u);
        EXPECT_EQ(split[0], L"C:\\Program Files\\Relaydex\\relaydex.exe");
        EXPECT_EQ(split[1], L"before");
        EXPECT_EQ(split[2], c.argument);
        EXPECT_EQ(split[3], L"after");
    }
}

TEST(EnvironmentBlock, EndsEveryAssignmentAndTheBlockWithANul) {
    // The length is given because the literal contains NULs: 3 + 1 for the first assignment, 6 + 1
    // for the second and 1 for the block make 12. Without it the string would end after A=1.
    EXPECT_EQ(node::windows::environmentBlockOf({L"A=1", L"BB=two"}),
              std::wstring(L"A=1\0BB=two\0\0", 12));
    // A block without assignments still has two NULs.
    EXPECT_EQ(node::windows::environmentBlockOf({}), std::wstring(L"\0\0", 2));
}

TEST(RunEnvironment, IsTheNodesWithThisProcesssSystemRootWhereTheNodeSetsNone) {
    wchar_t root[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(node::windows::runEnvironment({"CONCORD=C:\\CONCORD", "TASK=1"}),
              (std::vector<std::wstring>{L"CONCORD=C:\\CONCORD", L"TASK=1",
                                         L"SystemRoot=" + std::wstring(root, length)}));
    // The name counts as set whatever its case, so the process's own value is not added. SYS in
    // the next check only begins like it and does not count.
    EXPECT_EQ(node::windows::runEnvironment({"SYSTEMROOT=D:\\WIN", "A=1"}),
              (std::vector<std::wstring>{L"SYSTEMROOT=D:\\WIN", L"A=1"}));
    EXPECT_EQ(node::windows::runEnvironment({"SYS=1", "TITLE=M\xc3\xbcller"}),
              (std::vector<std::wstring>{L"SYS=1", L"TITLE=M\u00fcller",
                                         L"SystemRoot=" + std::wstring(root, length)}));
}

TEST(ChildRun, GivesTheExitCodeTheOutputAndOnlyTheNodesEnvironment) {
    ::SetEnvironmentVariableW(L"PROBE_PARENT", L"of relaydex-node");
    // PROBE_PARENT is set in this process but not in the run's environment, so the child has to
    // print "(unset)" for it. The empty last argument shows as the empty line before "from the
    // node file".
    const node::ChildEnd end = runChild(
        probeRun({"exit", "4", "two words", "say \"hi\"", "C:\\My BBS\\", "M\xc3\xbcller", ""}));
    EXPECT_EQ(end.exitCode, 4);
    EXPECT_EQ(
        end.output,
        "two words\nsay \"hi\"\nC:\\My BBS\\\nM\xc3\xbcller\n\nfrom the node file\n(unset)\n");
    EXPECT_TRUE(end.startError.empty());
    EXPECT_FALSE(end.timedOut);
    EXPECT_FALSE(end.stopped);
}

TEST(ChildRun, ACodePage437NameReachesTheChildAsItsCharacters) {
    // 0x81 is u with diaeresis in code page 437, and no UTF-8 on its own.
    const node::ChildEnd end = runChild(probeRun({"exit", "0", "M\x81ller"}));
    EXPECT_EQ(end.exitCode, 0);
    // The output is UTF-8, as for the name given in UTF-8 in the test above, so both spellings
    // reach the child as the same characters.
    EXPECT_EQ(end.output, "M\xc3\xbcller\nfrom the node file\n(unset)\n");
}

TEST(ChildRun, WritesIntoTheGivenFileInsteadOfCapturing) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("relaydex-node-output-" + std::to_string(::GetCurrentProcessId()));
    // Shared for reading: wine closes an ended child's handles a moment after
    // its end is seen.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    node::ChildRun run = probeRun({"exit", "0", "into the file"});
    // The handle was opened without being inheritable, so it is up to runChild to make it reach
    // the child.
    run.outputFd = node::windows::nativeOf(handle);
    const node::ChildEnd end = runChild(run);
    ::CloseHandle(handle);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.output, "");
    // Sharing has to allow writing, because the child's writing handle may still be open and the
    // open would then be refused.
    const HANDLE reading =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE) << ::GetLastError();
    std::string bytes(256, '\0');
    DWORD got = 0;
    ::ReadFile(reading, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(reading);
    // The buffer is cut to what was read, 14 + 19 + 8 = 41 bytes if all is right.
    bytes.resize(got);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    EXPECT_EQ(bytes, "into the file\nfrom the node file\n(unset)\n");
}

TEST(ChildRun, AProgramThatCannotStartEndsWithFiveAndSaysWhy) {
    node::ChildRun run = probeRun({"exit", "0"});
    run.program = "C:\\no such directory\\relaydex.exe";
    const node::ChildEnd end = runChild(run);
    // A run that is cut off for its time gives 5 as well, so callers need startError and timedOut
    // to tell the two apart.
    EXPECT_EQ(end.exitCode, 5);
    EXPECT_FALSE(end.startError.empty());
    EXPECT_EQ(end.output, "");
}

TEST(ChildRun, ARunPastItsTimeIsEndedAndCountsAsFailed) {
    // The first kind can be ended by Ctrl+Break, the second ignores it and has to be killed. Both
    // must give the same result.
    for (const char* kind : {"hang", "deaf"}) {
        SCOPED_TRACE(kind);
        node::ChildRun run = probeRun({kind});
        run.timeoutSeconds = 0.5;
        const node::ChildEnd end = runChild(run);
        EXPECT_TRUE(end.timedOut);
        EXPECT_FALSE(end.stopped);
        EXPECT_EQ(end.exitCode, 5);
        // What the child wrote before it was cut off is still handed over.
        EXPECT_EQ(end.output, std::string(kind) == "hang" ? "waiting\n" : "");
    }
}

// The process id a spawning probe printed.
DWORD spawnedId(const std::string& output) {
    EXPECT_TRUE(output.starts_with("spawned ")) << output;
    // The number starts after the 8 characters of "spawned ", and stoul stops at the line end. The
    // 0 for any other output is what the callers assert against.
    return output.starts_with("spawned ") ? static_cast<DWORD>(std::stoul(output.substr(8))) : 0;
}

// Tells whether the process ends within the given time; with 0 it only asks for the state at this
// moment.
bool endsWithin(DWORD id, DWORD milliseconds) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return true;  // gone already
    const bool ended = ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

TEST(ChildRun, WhatAChildLeftRunningIsNotWaitedForButACutRunTakesItAlong) {
    // The spawned process keeps the output open, so a runner that read until the output closed
    // would wait out its 60 seconds and report a timeout.
    const node::ChildEnd left = runChild(probeRun({"spawn", "3"}));
    EXPECT_EQ(left.exitCode, 3);
    EXPECT_FALSE(left.timedOut);
    const DWORD leftId = spawnedId(left.output);
    ASSERT_NE(leftId, 0u);
    EXPECT_FALSE(endsWithin(leftId, 0));
    // The test has to end this process itself, as a deaf probe would otherwise stay behind for
    // good.
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, leftId)) {
        ::TerminateProcess(process, 0);
        ::CloseHandle(process);
    }

    node::ChildRun cut = probeRun({"spawn", "hang"});
    cut.timeoutSeconds = 0.5;
    const node::ChildEnd end = runChild(cut);
    EXPECT_TRUE(end.timedOut);
    EXPECT_EQ(end.exitCode, 5);
    const DWORD cutId = spawnedId(end.output);
    ASSERT_NE(cutId, 0u);
    // The spawned process is deaf too, so only a kill that reaches it can end it. The wait allows
    // for an end that is not immediate.
    EXPECT_TRUE(endsWithin(cutId, 10000));
}

}  // namespace
