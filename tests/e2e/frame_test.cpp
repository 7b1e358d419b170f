// The built program in plain mode: standard output a pipe, run in a fresh
// directory, exit code and output as a batch file would see them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"

namespace {

using e2erun::Lines;
using e2erun::linesOf;

// Counted anew by waitForOutput() and by finish(), so a test using both may take up to twice this
// long.
constexpr auto kRunLimit = std::chrono::seconds(20);

struct Outcome {
    // Stays -1 until finish() has collected the process. From then on it is the exit code, or 1000
    // plus the signal number.
    int code = -1;
    std::string out;
    std::string err;
};

// Takes at most one buffer per call; longer output comes in over repeated calls. A read of 0 bytes
// is the end of the stream and clears `open`. An interrupted read leaves it set so that the caller
// tries again, while other errors count as the end.
void readSome(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

// One run of the program, its standard input fed from `input` and closed.
class Program {
  public:
    // `input` has to fit into the pipe's buffer: it is written before the fork, when nobody reads
    // yet, and a larger text would block here. `binary` should be an absolute path, as the child
    // changes directory before it starts it. `variables` holds entries of the form NAME=value.
    Program(const std::string& dir, const Lines& args, const std::string& input = "",
            const std::string& binary = RELAYDEX_BINARY, const Lines& variables = {}) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
            throw std::runtime_error("pipe");
        // In the pipe before the program starts: a run that ends at once can
        // then not leave the write to a pipe without reader.
        if (!input.empty()) {
            const ssize_t written = ::write(in[1], input.data(), input.size());
            EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The copies at 0, 1 and 2 stay open. The child's own in[1] has to go as well, or its
            // standard input would never reach the end while it held a writing end itself.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            // _exit leaves out the exit handlers and stream buffers inherited from the test
            // process. 126 means the directory could not be entered, 127 that the program could
            // not be started.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            // The pointers refer to the strings of the caller, which outlive the execve. It takes
            // pointers to non-const characters but does not change them, hence the casts.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // No BBS or mailer variables of the machine running the tests.
            char path[] = "PATH=/usr/bin:/bin";
            std::vector<char*> envp{path};
            for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
            envp.push_back(nullptr);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ::close(in[1]);
        // With the parent's copies of the writing ends closed, a read returns 0 once the child's
        // are gone. finish() depends on this to notice the end of the run.
        outFd_ = out[0];
        errFd_ = err[0];
    }
    // Covers a test that leaves early through an ASSERT: the process is killed and collected.
    // After finish() pid_ is -1, so nothing is signalled and just the two descriptors are closed.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) ::close(outFd_);
        if (errFd_ >= 0) ::close(errFd_);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads standard output until it holds `text`; false when the program
    // ended or took too long first.
    bool waitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        // Searches everything read so far, so a text split over two reads is still found. What is
        // read here stays in outcome_ and is part of the result of finish().
        while (outcome_.out.find(text) == std::string::npos) {
            if (!outOpen_ || std::chrono::steady_clock::now() > deadline) return false;
            // Waits at most 50 ms at a time, so the deadline is looked at even when the program is
            // silent.
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) readSome(outFd_, outcome_.out, outOpen_);
        }
        return true;
    }

    // For use before finish() only: afterwards pid_ is -1, which kill takes as every process the
    // caller may signal.
    void signal(int sig) { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    // Reads both streams in turn until both have ended, then collects the process. Reading one to
    // its end first could hang, with the program blocked on a full pipe for the other.
    Outcome finish() {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while ((outOpen_ || errOpen_) && std::chrono::steady_clock::now() < deadline) {
            // poll skips a negative descriptor and gives it revents 0, so a stream that has ended
            // is no longer read.
            pollfd p[2] = {{outOpen_ ? outFd_ : -1, POLLIN, 0},
                           {errOpen_ ? errFd_ : -1, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            // Tests for any event, not just POLLIN, because a closed pipe may report only a
            // hang-up, and it takes the read of 0 bytes to clear the flag.
            if (p[0].revents != 0) readSome(outFd_, outcome_.out, outOpen_);
            if (p[1].revents != 0) readSome(errFd_, outcome_.err, errOpen_);
        }
        // A stream still open here means the time ran out. Without the kill, the waitpid below
        // could wait forever.
        if (outOpen_ || errOpen_) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Exit codes end at 255, so the two kinds cannot be confused: a run killed with SIGKILL,
        // signal 9, gives 1009.
        outcome_.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return outcome_;
    }

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    Outcome outcome_;
};

// Runs the regular binary with no variables beyond PATH.
Outcome runRelaydex(const TempDir& dir, const Lines& args, const std::string& input = "") {
    Program program(dir.path.string(), args, input);
    return program.finish();
}

// Used with regex_match, which has to cover the whole line: "+ Relaydex active for 0.05 seconds"
// fits, a text after "seconds" does not.
const std::regex kActiveLine(R"(\+ Relaydex active for \d+\.\d\d seconds)");
const std::regex kUsingLine(R"(\+ Using: .+)");

bool isActiveLine(const std::string& line) {
    return std::regex_match(line, kActiveLine);
}

// Command-line switches for a run that the rest of the program completes
// with code 0: a user-defined entry for an ASCII lastcaller file.
const Lines kUserDefinedRun = {"/TEXT1:Sysop", "/TEXT2:Here", "/TYPE:ASC", "/Mexport.txt"};

// The four switches go last, so the caller's arguments keep their positions from the first one on.
Lines withUserDefinedRun(Lines args) {
    args.insert(args.end(), kUserDefinedRun.begin(), kUserDefinedRun.end());
    return args;
}

bool isCommandLineMessage(const std::string& line) {
    // The closing .* takes the rest of the line, since regex_match would otherwise refuse a
    // message followed by its value. Being static, the pattern is built once.
    static const std::regex message(
        R"((! Unknown parameter: |! Unknown mailer-type: |! Invalid number of maximal entries|\? Incorrect tasknumber |! Incorrect log-level |! Incorrect display-level ).*)");
    return std::regex_match(line, message);
}

// The lines EXIT adds for `code`; none of the command line's messages anywhere.
void expectClosingLinesFor(int code, const Lines& lines) {
    // A failed ASSERT leaves this helper, not the test that called it; it is here because back()
    // needs a line.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isActiveLine(lines.back())) << lines.back();
    const std::string errorlevel = "+ Exiting at errorlevel " + std::to_string(code);
    bool errorlevelShown = false;
    bool failedShown = false;
    for (const std::string& line : lines) {
        EXPECT_FALSE(isCommandLineMessage(line)) << line;
        // Compares the beginning only, so an errorlevel line with a wrong number is noticed for
        // code 0 too.
        errorlevelShown = errorlevelShown || line.rfind("+ Exiting at errorlevel", 0) == 0;
        failedShown = failedShown || line == "! Operation failed!";
    }
    if (code == 0) {
        EXPECT_FALSE(errorlevelShown);
        EXPECT_FALSE(failedShown);
    } else {
        // The errorlevel line stands just before the active line. "Operation failed" belongs to
        // codes 2 to 9: a run ending with 1 or 10 has to show the errorlevel without it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], errorlevel);
        EXPECT_EQ(failedShown, code >= 2 && code <= 9);
    }
}

// `from` is the number of lines before the closing ones. The exact size rules out extra lines:
// with from = 8 there must be 11.
void expectClosingLinesOfCode5(const Lines& lines, std::size_t from) {
    ASSERT_EQ(lines.size(), from + 3);
    EXPECT_EQ(lines[from], "! Operation failed!");
    EXPECT_EQ(lines[from + 1], "+ Exiting at errorlevel 5");
    EXPECT_TRUE(isActiveLine(lines[from + 2])) << lines[from + 2];
}

// Compared byte for byte with standard output, so the blank line at the end counts as well.
const std::string kHelpText =
    "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]\n"
    "                [/L<Log-Level>] [/D<Display-Level>] [/NOWAIT]\n"
    "                [/TYPE:MCM|IM|FD|ASC[:<MaxEntries>]] [/TEXT1:<Text>]\n"
    "                [/TEXT2:<Text>]\n"
    "\n"
    "       /C<Concord>:         Path to Concord's system path\n"
    "       /M<Mailer>:          Path to your mailer's system path/export file\n"
    "       /T<Task>:            Task number\n"
    "       /F<Log-Name>:        Name of logfile\n"
    "       /L<Log-Level>:       0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None\n"
    "       /D<Display-Level>:   0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None\n"
    "       /NOWAIT:             Relaydex will not wait after completion\n"
    "       /TYPE:MCM|IM|FD|ASC: Type of your mailer; default is Auto-Detect\n"
    "             MaxEntries:    Max number of entries in ASCII lastcaller file\n"
    "       /SHH:                Always enter call to history of mailer-line 1\n"
    "       /TEXT1:<Text>:       Use this text as lastcaller text [SysOp]\n"
    "       /TEXT2:<Text>:       Use this text as lastcaller text [Location]\n"
    "\n";

// The run header for a day, as the log writes it.
std::string headerFor(time_t when) {
    // Local time, as the log header is expected to show it. The names come from fixed tables and
    // so do not depend on the locale. %2d puts a blank before a one-digit day, and tm_year counts
    // from 1900, so 97 and 197 both print as 97.
    tm local{};
    ::localtime_r(&when, &local);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[96];
    std::snprintf(text, sizeof text,
                  "\r\n----------  %s %2d %s %02d, Relaydex V1.05 (28-Apr-97)\r\n",
                  days[local.tm_wday], local.tm_mday, months[local.tm_mon], local.tm_year % 100);
    return text;
}

TEST(PlainMode, NoArgumentsGiveNoCommandLineMessage) {
    TempDir dir;
    const Outcome r = runRelaydex(dir, {});
    const Lines lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], kUsingLine)) << lines[0];
    EXPECT_EQ(lines[0].find("DOS"), std::string::npos);
    // The exit code is not fixed by this test: the closing lines only have to agree with whichever
    // code came.
    expectClosingLinesFor(r.code, lines);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(PlainMode, CompleteRunEndsWithCode0AndOnlyTheActiveLine) {
    TempDir dir;
    const Outcome r = runRelaydex(dir, kUserDefinedRun);
    EXPECT_EQ(r.code, 0);
    const Lines lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], kUsingLine)) << lines[0];
    expectClosingLinesFor(r.code, lines);
    // Nothing but status lines: no banner, frames or terminal sequences.
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // The first character has to be one of the four marks and the second none of them: "+
        // Using" gives 1, "Using" gives 0, and "++" gives npos.
        EXPECT_EQ(line.substr(0, 2).find_first_not_of("!?+-"), 1u);
        EXPECT_EQ(line[1], ' ');
    }
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(PlainMode, HelpFirstPrintsOnlyTheHelpTextAndLogsNothing) {
    // The log is looked for as HELP.LOG because a name given in lower case reaches the disk in
    // upper case, as the test with run.log and RUN.LOG shows.
    for (const Lines& args : {Lines{"/?"}, Lines{"?"}, Lines{"/?", "/Fhelp.log"}, Lines{"--help"},
                              Lines{"-h", "/Fhelp.log"}}) {
        SCOPED_TRACE(args.back());
        TempDir dir;
        const Outcome r = runRelaydex(dir, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, kHelpText);
        EXPECT_FALSE(exists(dir.file("HELP.LOG")));
    }
}

TEST(PlainMode, VersionFirstPrintsOneLine) {
    // In the second set /X would be reported as unknown if it were read, so the single line shows
    // that the arguments after --version are passed over.
    for (const Lines& args : {Lines{"--version"}, Lines{"--version", "/X", "/Fversion.log"}}) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        const Outcome r = runRelaydex(dir, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "Relaydex 1.05\n");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(exists(dir.file("VERSION.LOG")));
    }
}

TEST(PlainMode, ABadSwitchUnderARaisedDisplayLevelShowsOnlyWhatPasses) {
    struct Case {
        const char* name;
        Lines args;
        std::string out;
    };
    // The level comes first, so it already applies to the message about the switch after it. At 2
    // the "!" lines pass while the "+" lines of EXIT are held back; at 4 nothing is left. The exit
    // code is 5 either way.
    const Case cases[] = {
        {"help later is an unknown parameter",
         {"/D2", "/?"},
         "! Unknown parameter: /?\n! Operation failed!\n"},
        {"long help later is an unknown parameter",
         {"/D2", "--help"},
         "! Unknown parameter: --help\n! Operation failed!\n"},
        {"version later is an unknown parameter",
         {"/D2", "--version"},
         "! Unknown parameter: --version\n! Operation failed!\n"},
        {"display level four prints nothing", {"/D4", "/X"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Outcome r = runRelaydex(dir, c.args);
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(PlainMode, EveryBadSwitchIsReportedThenTheRunEndsWithCode5) {
    TempDir dir;
    const Outcome r = runRelaydex(dir, {"/X", "/TYPE:mcmx", "/TYPE: asc:-0.7", "/T256", "/L9",
                                        "/D-1", "/NOWAITX", "/TYPE:ASC:"});
    EXPECT_EQ(r.code, 5);
    const Lines lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 8u) << r.out;
    // One message per argument, in the order given. The mailer type is shown in upper case, -0.7
    // entries become -1, and an empty number after "ASC:" counts as 0. No "+ Using: " line
    // follows, as the closing lines must start at index 8.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 8),
              (Lines{"! Unknown parameter: /X", "! Unknown mailer-type: MCMX",
                     "! Invalid number of maximal entries for ASCII export: -1",
                     "? Incorrect tasknumber /T256", "! Incorrect log-level /L9",
                     "! Incorrect display-level /D-1", "! Unknown parameter: /NOWAITX",
                     "! Invalid number of maximal entries for ASCII export: 0"}));
    expectClosingLinesOfCode5(lines, 8);
}

TEST(PlainMode, ReplacedValuesAloneDoNotStopTheRun) {
    TempDir dir;
    // /TYPEMCM without its colon and /nowait in lower case are accepted, so only the first three
    // switches give a message.
    const Outcome r =
        runRelaydex(dir, withUserDefinedRun({"/T256", "/L9", "/D-1", "/TYPEMCM", "/nowait"}));
    EXPECT_EQ(r.code, 0);
    const Lines lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
              (Lines{"? Incorrect tasknumber /T256", "! Incorrect log-level /L9",
                     "! Incorrect display-level /D-1"}));
    EXPECT_TRUE(std::regex_match(lines[3], kUsingLine));
    // The three messages are cut off first, because the helper fails on a command-line message
    // wherever it finds one.
    expectClosingLinesFor(r.code, Lines(lines.begin() + 3, lines.end()));
}

TEST(PlainMode, TwelfthArgumentIsIgnoredEvenWhenInvalid) {
    TempDir dir;
    // Seven fillers and the four user-defined switches make eleven, which puts /INVALID in twelfth
    // place. The ASSERT catches a change in the number of those four. If the twelfth were read,
    // the run would end with code 5.
    Lines args = withUserDefinedRun(Lines(7, "/NOWAIT"));
    ASSERT_EQ(args.size(), 11u);
    args.push_back("/INVALID");
    const Outcome r = runRelaydex(dir, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("/INVALID"), std::string::npos) << r.out;
}

TEST(PlainMode, StatusLinesAreWrittenAsUtf8) {
    TempDir dir;
    // 0x84 is a-umlaut and 0x01 the smiling face in code page 437.
    const Outcome r = runRelaydex(dir, {"/X\x84\x01"});
    EXPECT_EQ(r.code, 5);
    // 0x84 becomes the two bytes C3 A4 and 0x01 the three bytes E2 98 BA. at() throws on empty
    // output, which fails the test instead of reading past the end.
    EXPECT_EQ(linesOf(r.out).at(0), "! Unknown parameter: /X\xC3\xA4\xE2\x98\xBA");
}

TEST(PlainMode, LogIsCreatedThenAppendedByLaterRuns) {
    TempDir dir;
    const time_t before = ::time(nullptr);
    // At /L4 the first run still logs its header and the active line. The second has no /L switch,
    // so its messages are logged as well.
    const Outcome first = runRelaydex(dir, withUserDefinedRun({"/Frun.log", "/L4"}));
    const Outcome second = runRelaydex(dir, {"/Frun.log", "/X"});
    const time_t after = ::time(nullptr);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(second.code, 5);
    ASSERT_TRUE(exists(dir.file("RUN.LOG")));
    const std::string log = readBytesOf(dir.file("RUN.LOG"));

    const std::string header = headerFor(before);
    // The pattern uses one header for both runs, so the day must be the same before the first and
    // after the second.
    ASSERT_EQ(header, headerFor(after)) << "the runs passed midnight; run the test again";
    // Puts a backslash before the characters that are special in a pattern, so "V1.05 (28-Apr-97)"
    // becomes "V1\.05 \(28-Apr-97\)" and matches literally.
    const std::string headerPattern = std::regex_replace(header, std::regex(R"([.()+])"), R"(\$&)");
    const std::regex expected(headerPattern +
                              R"(\+ \d\d:\d\d:\d\d  Relaydex active for \d+\.\d\d seconds\r\n)" +
                              headerPattern +
                              R"(! \d\d:\d\d:\d\d  Unknown parameter: /X\r\n)"
                              R"(! \d\d:\d\d:\d\d  Operation failed!\r\n)"
                              R"(\+ \d\d:\d\d:\d\d  Exiting at errorlevel 5\r\n)"
                              R"(\+ \d\d:\d\d:\d\d  Relaydex active for \d+\.\d\d seconds\r\n)");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(PlainMode, DetailLinesOnlyAtLevelZero) {
    struct Case {
        Lines levels;
        bool shown;
        bool logged;
    };
    // The two levels act independently: a 0 in one opens only its own output, and without switches
    // neither shows the detail lines.
    const Case cases[] = {
        {{"/L0", "/D0"}, true, true},
        {{}, false, false},
        {{"/L1", "/D0"}, true, false},
        {{"/L0", "/D1"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.levels));
        TempDir dir;
        Lines args = {"/Flevels.log"};
        args.insert(args.end(), c.levels.begin(), c.levels.end());
        const Outcome r = runRelaydex(dir, withUserDefinedRun(args));
        EXPECT_EQ(r.code, 0);
        // The line break in front ties the dash to the start of a line. This works because a
        // status line comes before the detail lines.
        EXPECT_EQ(r.out.find("\n- ") != std::string::npos, c.shown) << r.out;
        const std::string log = readBytesOf(dir.file("LEVELS.LOG"));
        // The blank after the dash keeps the header's row of dashes from matching.
        EXPECT_EQ(std::regex_search(log, std::regex(R"(\r\n- \d\d:\d\d:\d\d  )")), c.logged) << log;
    }
}

TEST(PlainMode, LogInAMissingDirectoryEndsTheRunWithCode5) {
    TempDir dir;
    const Outcome r = runRelaydex(dir, {"/Fmissing/x.log"});
    EXPECT_EQ(r.code, 5);
    const Lines lines = linesOf(r.out);
    // The "Using" line, the message and three closing lines: the run gets past its start and ends
    // at the log.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], kUsingLine));
    EXPECT_EQ(lines[1], "! Unable to create Relaydex's log file, exiting...");
    expectClosingLinesOfCode5(lines, 2);
    EXPECT_FALSE(exists(dir.file("missing")));
}

TEST(PlainMode, AbortKeyInStandardInputStopsTheRun) {
    TempDir dir;
    const Outcome r = runRelaydex(dir, {}, "\x03");
    EXPECT_EQ(r.code, 5);
    const Lines lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 1u) << r.out;
    // The stop comes before the "+ Using: " line, so the output is four lines in all.
    EXPECT_EQ(lines[0], "! Ctrl-Break detected, aborting...");
    expectClosingLinesOfCode5(lines, 1);
}

TEST(PlainMode, OtherKeysInStandardInputChangeNothing) {
    // The abort key has no effect here when another key comes before it. The last literal is in
    // two pieces because a hex escape takes all the hex digits that follow, and "\x1bc" would be
    // read as one character.
    for (const char* keys : {"x", "x\x03",
                             "\x1b"
                             "c"}) {
        SCOPED_TRACE(testing::PrintToString(keys));
        TempDir dir;
        const Outcome r = runRelaydex(dir, kUserDefinedRun, keys);
        EXPECT_EQ(r.code, 0);
        const Lines lines = linesOf(r.out);
        ASSERT_GE(lines.size(), 2u) << r.out;
        EXPECT_TRUE(std::regex_match(lines[0], kUsingLine));
        expectClosingLinesFor(r.code, lines);
    }
}

TEST(PlainMode, InterruptSignalDuringTheRunAborts) {
    TempDir dir;
    // The test build holds the run after its "+ Using: " line until the
    // signal comes, so the signal surely comes during the run; the list is
    // locked by another run as well.
    const std::string list = dir.file("export.txt");
    writeBytes(list, "held\r\n");
    // Reading access is enough for an flock. The lock belongs to this opening of the file, so an
    // flock through a separate opening by the program would conflict with it.
    const int hold = ::open(list.c_str(), O_RDONLY);
    ASSERT_GE(hold, 0);
    ASSERT_EQ(::flock(hold, LOCK_EX), 0);
    const std::string fifo = dir.file("hold.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    Program program(dir.path.string(), withUserDefinedRun({}), "", RELAYDEX_FAULT_PROBE_BINARY,
                    {"RELAYDEX_TEST_HOLD=" + fifo, "RELAYDEX_TEST_HOLD_AT=+ Using: "});
    ASSERT_TRUE(program.waitForOutput("+ Using: "));
    program.signal(SIGINT);
    // The run is over before the descriptor is closed, so the list stays locked for as long as the
    // program lives.
    const Outcome r = program.finish();
    ::close(hold);
    EXPECT_EQ(r.code, 5);
    const Lines lines = linesOf(r.out);
    // The "Using" line, the stop line and the three closing lines are the least there can be.
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], kUsingLine));
    std::size_t stop = 0;
    while (stop < lines.size() && lines[stop] != "! Ctrl-Break detected, aborting...") ++stop;
    // If the stop line is missing, `stop` equals the size; the test ends here before that is used
    // as a position.
    ASSERT_LT(stop, lines.size()) << r.out;
    // Where the signal lands decides which lines come before the stop; none
    // of them may be the entry's write, and the held list stays as it was.
    for (std::size_t i = 1; i < stop; ++i)
        EXPECT_FALSE(lines[i].starts_with("- Writing ")) << lines[i];
    EXPECT_EQ(readBytesOf(list), "held\r\n");
    expectClosingLinesOfCode5(lines, stop + 1);
    EXPECT_EQ(readBytesOf(list), "held\r\n");
}

}  // namespace
