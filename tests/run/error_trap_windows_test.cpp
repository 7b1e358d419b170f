// The Windows error trap: the routines on the stack named from the program
// file's symbols with their lines, and real faults in the fault probe, run as a process of
// its own, ending in RELAYDEX.ERR and exit code 5.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "run/error_trap.h"
#include "run/error_trap_os.h"
#include "support/source_lines.h"
#include "tools/demo_node.h"

int probeInnerLine = 0;
int probeOuterLine = 0;

[[gnu::noinline]] std::vector<std::string> PROBEINNER() {
    // The call must stay on the very next line, because this number is expected in brackets after
    // the routine's name.
    probeInnerLine = __LINE__ + 1;
    std::vector<std::string> chain = activeRoutines();
    chain.emplace_back("end");
    return chain;
}

[[gnu::noinline]] std::vector<std::string> PROBEOUTER() {
    probeOuterLine = __LINE__ + 1;
    std::vector<std::string> chain = PROBEINNER();
    chain.emplace_back("outer");
    return chain;
}

// Spelt like a routine but in no table: the chain passes over it.
[[gnu::noinline]] std::vector<std::string> HELPERCAPS() {
    // This frame lies outside both probes, so if spelling alone were enough, HELPERCAPS would
    // stand between PROBEOUTER and "end".
    std::vector<std::string> chain = PROBEOUTER();
    chain.emplace_back("helper");
    return chain;
}

namespace {

using support::lineOf;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::string_view kProbeRoutines[] = {"PROBEINNER", "PROBEOUTER"};
// A plain call cannot stand at namespace scope. The comma expression makes it part of an
// initialisation that runs before the tests.
const bool probesAdded = (addChainRoutines(kProbeRoutines), true);

TEST(WindowsErrorTrap, ActiveRoutinesAreNamedFromTheProgramsSymbolsWithTheirLines) {
    ASSERT_TRUE(probesAdded);
    const Lines chain = HELPERCAPS();
    EXPECT_EQ(chain, (Lines{"PROBEINNER(" + std::to_string(probeInnerLine) + ")",
                            "PROBEOUTER(" + std::to_string(probeOuterLine) + ")", "end", "outer",
                            "helper"}));
}

TEST(WindowsErrorTrap, AChainWithoutMainEndsInMainAtLineZero) {
    RoutineChain chain;
    // No listed routine is on the stack here, so the collected chain is empty and the closing
    // MAIN(0) is all that remains.
    collectActiveRoutines(chain);
    EXPECT_EQ(chainEndingInMain(chain), Lines{"MAIN(0)"}) << "nothing here is a routine";
}

struct Outcome {
    DWORD exitCode = 0;
    Lines lines;
};

// Empty lines in the middle are kept, but a separator at the very end adds none: "a\n\nb\n" gives
// "a", "" and "b". Text after the last separator still counts as a line. `end` must not be empty,
// or the position would never move on.
Lines linesOf(const std::string& text, const std::string& end) {
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        lines.push_back(text.substr(at, stop - at));
        at = stop + end.size();
    }
    return lines;
}

// wchar_t has 16 bits on Windows, so the UTF-16 units can be taken over one by one.
std::wstring wide(const std::string& cp437) {
    const std::u16string units = platform::utf16FromCp437(cp437);
    return std::wstring(units.begin(), units.end());
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Runs `program` with the variables added to this process's own, its
// standard output read through a pipe.
Outcome run(const std::string& program,
            const std::vector<std::pair<std::string, std::string>>& vars,
            const std::string& directory) {
    // The child gets no environment block of its own and inherits this process's, so the variables
    // must be in place before it starts. They are taken out again right after.
    for (const auto& [name, value] : vars)
        ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
    // TRUE makes both ends of the pipe inheritable. The child needs only the end it writes to, so
    // the read end is excluded again below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // Quoted because CreateProcessW takes the program's name from this line, where a blank in the
    // path would otherwise end it. The text is held in a string of its own because the call may
    // write into the buffer.
    std::wstring line = wide(quoted(program));
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          wide(directory).c_str(), &startup, &process);
    // After this the write end is closed here as well: while this process held it open, the
    // reading below would never come to the end of the pipe.
    for (const auto& [name, value] : vars) ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
    ::CloseHandle(writeEnd);
    ::CloseHandle(startup.hStdInput);
    Outcome outcome;
    if (!started) {
        ADD_FAILURE() << "could not start " << program;
        ::CloseHandle(readEnd);
        return outcome;
    }
    std::string text;
    char piece[4096];
    DWORD got = 0;
    // Reads to the end before waiting for the process. The other way round, a child that filled
    // the pipe would wait for a reader while this process waited for the child.
    while (::ReadFile(readEnd, piece, sizeof piece, &got, nullptr) && got > 0)
        text.append(piece, got);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    outcome.lines = linesOf(text, "\n");
    return outcome;
}

std::string shown(const Outcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exitCode) + "\n";
    for (const std::string& line : outcome.lines) text += line + "\n";
    return text;
}

std::string readWhole(const fs::path& path) {
    // Binary, since text mode would turn CRLF into LF and the report is split at CRLF.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A copy of the probe in a directory of its own, so that its error file is its own.
struct FaultSite {
    FaultSite() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // The process id keeps test programs that run at once apart, and the counter keeps the
        // sites within one program apart. What an earlier process with the same id left behind is
        // cleared before use.
        dir = fs::path(base) / ("relaydex-trap-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                std::to_string(++made));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::copy_file(RELAYDEX_FAULT_PROBE_BINARY, dir / "bin" / "relaydex.exe");
        node = demo::writeDemoNode((dir / "node").string());
    }
    ~FaultSite() {
        // A destructor must not throw, so a directory that cannot be removed is left where it is.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string binDir() const { return (dir / "bin").string() + "\\"; }
    Outcome fault(const std::string& kind) const {
        // RELAYDEX_TEST_FAULT selects the fault. The probe starts in the node's directory and not
        // in bin, so an error file found in bin was placed by the program's own directory, not the
        // current one.
        return run((dir / "bin" / "relaydex.exe").string(),
                   {{"CONCORD", node.concordDir}, {"RELAYDEX_TEST_FAULT", kind}}, node.root);
    }
    static inline int made = 0;
    fs::path dir;
    demo::Node node;
};

// Output before the fault is dropped, as are blank lines and the line with the active time, which
// differs from run to run.
Lines linesFromTheFault(const Outcome& outcome) {
    Lines lines;
    bool seen = false;
    for (const std::string& line : outcome.lines) {
        seen = seen || line.starts_with("! Runtime error detected");
        if (seen && !line.starts_with("+ Relaydex active for ") && !line.empty())
            lines.push_back(line);
    }
    return lines;
}

TEST(WindowsErrorTrap, AFaultInTheProbeIsReportedWrittenToTheErrorFileAndEndsWithCode5) {
    struct Case {
        std::string kind;
        std::string description;
        std::string osCode;
        std::string operation;
        std::string genCode;
        std::string severity;
        // Empty for the stack overflow, whose chain has no fixed length and is checked by its ends
        // and its size.
        Lines innermost;
    };
    const std::string source = "tests/fault_probe/test_faults.h";
    // The line is looked up in the source by the statement's text, so it may move within its file,
    // but its wording has to stay the same here and there.
    const auto at = [&](const std::string& routine, const std::string& text) {
        return "CalledBy=" + routine + "(" + std::to_string(lineOf(source, text)) + ")";
    };
    const std::string main = "CalledBy=MAIN(" +
                             std::to_string(lineOf("run/main_sequence.cpp", "continueMain(run)")) +
                             ")";
    const std::vector<Case> cases = {
        {"exception",
         "Injected_test_fault",
         "0",
         "std::runtime_error",
         "1",
         "2",
         {at("TESTFAULT", "throw std::runtime_error(\"Injected test fault\");"), main}},
        {"segv",
         "Segmentation_fault",
         std::to_string(SIGSEGV),
         "SIGSEGV",
         "5",
         "3",
         {at("TESTFAULT", "*reinterpret_cast<volatile int*>(faultAddress) = 1;"), main}},
        {"abort",
         "Aborted",
         std::to_string(SIGABRT),
         "SIGABRT",
         "8",
         "3",
         {at("TESTFAULT", "std::abort();"), main}},
        {"overflow", "Stack_overflow", std::to_string(SIGSEGV), "SIGSEGV", "5", "3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const FaultSite site;
        const Outcome outcome = site.fault(c.kind);
        EXPECT_EQ(outcome.exitCode, 5u) << shown(outcome);
        EXPECT_EQ(linesFromTheFault(outcome),
                  (Lines{"! Runtime error detected, see file " + site.binDir() + "RELAYDEX.ERR",
                         "! Operation failed!", "+ Exiting at errorlevel 5"}))
            << shown(outcome);
        const Lines lines = linesOf(readWhole(site.dir / "bin" / "RELAYDEX.ERR"), "\r\n");
        // The lines are checked by position: 0 to 4 are fixed, 5 is the system, 6 and 7 hold the
        // date and time and are left out, 8 to 12 describe the fault and the chain starts at 13.
        // With two routines at the least, that makes 15.
        ASSERT_GE(lines.size(), 15u) << shown(outcome);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
                  (Lines{"[Error]", "Program=Relaydex", "Version=1.05", "CompDate=28-Apr-97",
                         "CompTime=22:13:19"}));
        EXPECT_TRUE(
            std::regex_match(lines[5], std::regex("OperatingSystem=Windows_[0-9]+\\.[0-9]+")))
            << lines[5];
        EXPECT_EQ(
            Lines(lines.begin() + 8, lines.begin() + 13),
            (Lines{"Description=" + c.description, "Severity=" + c.severity, "OsCode=" + c.osCode,
                   "Operation=" + c.operation, "GenCode=" + c.genCode}));
        const Lines calledBy(lines.begin() + 13, lines.end());
        if (!c.innermost.empty()) {
            EXPECT_EQ(calledBy, c.innermost);
        } else {
            // A routine in a deep recursion is named for a bounded number of its calls.
            EXPECT_GT(calledBy.size(), 10u);
            EXPECT_LE(calledBy.size(), 100u);
            const std::string recursion =
                at("STACKFAULT", "if (depth != faultSink - 1) STACKFAULT(depth + 1);");
            // The innermost call can run out of stack at any point of the routine, so only its
            // name is certain. Its callers all stand at the recursive call, which gives them a
            // known line, from the second entry to the last before MAIN.
            EXPECT_TRUE(calledBy.front().starts_with("CalledBy=STACKFAULT(")) << calledBy.front();
            EXPECT_EQ(calledBy[1], recursion);
            EXPECT_EQ(calledBy[calledBy.size() - 2], recursion);
            EXPECT_EQ(calledBy.back(), main);
        }
    }
}

}  // namespace
