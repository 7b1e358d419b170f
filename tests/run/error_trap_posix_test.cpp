/*
 * Tests the error trap at three levels: direct calls of ERRORHANDL with hand-made fault records,
 * tables for the functions that turn exceptions, signals and symbol names into record fields, and
 * real faults in child processes that must end with exit code 5. TrapRun ties these together: it
 * gives a run a fresh program directory and known start values, and takes the trap out again when
 * the test ends. The RELAYDEX.ERR that results is read back and searched by key. Signal handlers,
 * the current directory and TMPDIR belong to the whole process, so a test that changes them puts
 * them back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos_path_text.h"
#include "run/error_trap.h"
#include "run/termination.h"
#include "support/crlf_lines.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

// Routines named like the program's own, for the unwinder to find. Each keeps
// its frame (no inlining, work after the call) and notes the line of its call.
int probeInnerLine = 0;
int probeOuterLine = 0;

// The "end" added here marks where the collected names stop, so an unexpected routine in the chain
// shows up in front of it.
[[gnu::noinline]] std::vector<std::string> PROBEINNER() {
    // The number noted is that of the next line, so the call of activeRoutines has to stay
    // directly below.
    probeInnerLine = __LINE__ + 1;
    std::vector<std::string> chain = activeRoutines();
    chain.emplace_back("end");
    return chain;
}

[[gnu::noinline]] std::vector<std::string> PROBEOUTER() {
    probeOuterLine = __LINE__ + 1;
    // The list grows outwards as the calls return: the collected names, then "end", then "outer".
    std::vector<std::string> chain = PROBEINNER();
    chain.emplace_back("outer");
    return chain;
}

// Spelt like a routine but in no table: the chain passes over it.
[[gnu::noinline]] std::vector<std::string> HELPERCAPS() {
    std::vector<std::string> chain = PROBEINNER();
    chain.emplace_back("helper");
    return chain;
}

// Volatile, so that the compiler cannot see a constant bad address and drop or replace the store.
// Address 16 lies in the lowest page, which is normally not mapped, so writing there raises
// SIGSEGV.
volatile std::uintptr_t probeAddress = 16;

[[gnu::noinline]] void PROBEFAULT() {
    *reinterpret_cast<volatile int*>(probeAddress) = 1;
}
// Counts back over the closing brace to the store, two lines up. A line put in between makes the
// expected number wrong.
constexpr int kProbeFaultLine = __LINE__ - 2;

// Kind 2 throws a value that has no what(); other kinds throw a standard exception with a text of
// its own.
[[gnu::noinline]] void PROBETHROW(int kind) {
    if (kind == 2) throw 42;
    throw std::out_of_range("Index 7 out of range");
}
// Points at the throw of std::out_of_range, not at that of the int. It is read only where
// backtraces are built in and the compiler is not Clang, hence maybe_unused.
[[maybe_unused]] constexpr int kProbeThrowLine = __LINE__ - 2;

// An exception that nothing may handle, as if it left a destructor.
[[gnu::noinline]] void PROBEBARRI(int kind) noexcept {
    // The exception meets the noexcept boundary here and the language calls std::terminate, which
    // leads into the trap. Without noexcept it would travel on into GoogleTest, which could catch
    // it.
    PROBETHROW(kind);
}

namespace {

// The probes count as routines of the chain here, as the program's own do.
constexpr std::string_view kProbeRoutines[] = {"PROBEINNER", "PROBEOUTER", "PROBEFAULT",
                                               "PROBETHROW", "PROBEBARRI"};
// The comma expression makes the call during static initialisation, so the probes are listed
// before a test asks for a chain.
const bool probesAdded = (addChainRoutines(kProbeRoutines), true);

using Lines = std::vector<std::string>;

// With an empty what() the description cannot come from the exception's text, so the type's name
// has to stand in for it.
struct Quiet : std::exception {
    const char* what() const noexcept override { return ""; }
};

// The first line with the key wins, so a repeated key needs calledByOf instead. The "=" belongs to
// the prefix, which keeps a key from matching a longer one that begins alike. "<missing>" tells an
// absent key from one with an empty value.
std::string valueOf(const Lines& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<missing>";
}

// Keeps the order of the file; 9 is the length of "CalledBy=". Without such lines the result is
// empty.
Lines calledByOf(const Lines& lines) {
    Lines chain;
    for (const std::string& line : lines) {
        if (line.starts_with("CalledBy=")) chain.push_back(line.substr(9));
    }
    return chain;
}

// A run whose program directory is a fresh temporary directory.
struct TrapRun {
    // STARTTIME equals the run's present time, so the closing message reads 0.00 seconds. A test
    // that moves the clock has to set STARTTIME again. PREPPATH gives the directory in the form
    // that a file name can be appended to directly.
    TrapRun() {
        t->run.process.programDir = PREPPATH(dir.path.string());
        t->run.process.STARTTIME = t->now.secondsOfDay;
        t->run.process.osName = "Windows 95 B";
    }
    // The body of a destructor runs before the members are destroyed, so the trap is out before
    // the run it was installed for is gone. Tests that never installed it pass through here too.
    ~TrapRun() { removeErrorTrap(); }
    std::string errorFile() const { return dir.file("RELAYDEX.ERR"); }
    TempDir dir;
    std::unique_ptr<TestRun> t = makeTestRun();
};

TEST(ErrorTrap, ReportsTheFaultWritesTheErrorFileAndEndsWithCode5) {
    TrapRun trap;
    FaultRecord fault;
    fault.description = "Array index out of bounds";
    fault.severity = 2;
    fault.osCode = 13;
    fault.operation = "std::out_of_range";
    fault.genCode = 1;
    fault.calledBy = {"USERLOOKUP(180)", "CONC2MAILE(712)", "MAIN(62)"};

    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, fault); }), 5);

    const std::string fileName = trap.t->run.process.programDir + "RELAYDEX.ERR";
    EXPECT_EQ(trap.t->shown,
              (Lines{"! Runtime error detected, see file " + fileName, "! Operation failed!",
                     "+ Exiting at errorlevel 5", "+ Relaydex active for 0.00 seconds"}));
    // Blanks in OperatingSystem and Description are written as underscores, while the date keeps
    // the blank that pads a one-digit day. Each line ends in CRLF, and the entries of calledBy
    // follow one to a line in the order given, innermost first.
    EXPECT_EQ(readBytesOf(trap.errorFile()),
              "[Error]\r\n"
              "Program=Relaydex\r\n"
              "Version=1.05\r\n"
              "CompDate=28-Apr-97\r\n"
              "CompTime=22:13:19\r\n"
              "OperatingSystem=Windows_95_B\r\n"
              "Date= 5-Mar-96\r\n"
              "Time=14:07:09\r\n"
              "Description=Array_index_out_of_bounds\r\n"
              "Severity=2\r\n"
              "OsCode=13\r\n"
              "Operation=std::out_of_range\r\n"
              "GenCode=1\r\n"
              "CalledBy=USERLOOKUP(180)\r\n"
              "CalledBy=CONC2MAILE(712)\r\n"
              "CalledBy=MAIN(62)\r\n");
}

TEST(ErrorTrap, DateAndTimeOfTheFaultAndAnOperationWithBlanksKept) {
    TrapRun trap;
    // 23 * 3600 + 59 * 60 + 59.99 is 86399.99, a hundredth of a second before midnight. The
    // fraction must be cut off to give 23:59:59, as rounding up would leave the day. The year 2030
    // is written as 30.
    trap.t->now = {2030, 12, 31, 23 * 3600 + 59 * 60 + 59.99};
    trap.t->run.process.STARTTIME = trap.t->now.secondsOfDay;
    FaultRecord fault;
    fault.operation = "read file";
    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, fault); }), 5);
    const Lines lines = crlfLines(readBytesOf(trap.errorFile()));
    EXPECT_EQ(valueOf(lines, "Date"), "31-Dec-30");
    EXPECT_EQ(valueOf(lines, "Time"), "23:59:59");
    EXPECT_EQ(valueOf(lines, "Operation"), "read file");
    // An empty calledBy gives no CalledBy line at all: ERRORHANDL writes the chain as it gets it
    // and does not add MAIN.
    EXPECT_TRUE(calledByOf(lines).empty());
}

TEST(ErrorTrap, ASecondFaultReplacesTheFirst) {
    TrapRun trap;
    FaultRecord first;
    // Longer than the second record, in text and in chain, so that remains of it would show if the
    // file were overwritten without being cut to its new length.
    first.description = "A long description of the first fault";
    first.calledBy = {"ADDTOASCHI(300)", "CONC2MAILE(712)", "MAIN(62)"};
    FaultRecord second;
    second.description = "Second";
    second.calledBy = {"MAIN(62)"};
    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, first); }), 5);
    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, second); }), 5);

    const std::string text = readBytesOf(trap.errorFile());
    const Lines lines = crlfLines(text);
    EXPECT_EQ(valueOf(lines, "Description"), "Second");
    EXPECT_EQ(calledByOf(lines), Lines{"MAIN(62)"});
    EXPECT_EQ(text.find("first"), std::string::npos);
    // The first and the last "[Error]" being the same one means that the second report was not
    // appended to the first.
    EXPECT_EQ(text.find("[Error]"), text.rfind("[Error]"));
}

TEST(ErrorTrap, AnErrorFileThatCannotBeCreatedIsReported) {
    TrapRun trap;
    std::filesystem::create_directory(trap.errorFile());  // fails for root as well
    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); }), 5);
    const std::string fileName = trap.t->run.process.programDir + "RELAYDEX.ERR";
    // The name announced is still the one in the program's directory, so a name already taken
    // there does not send the file to another place. The failure adds one message and changes
    // neither the rest of the ending nor its code.
    EXPECT_EQ(trap.t->shown,
              (Lines{"! Runtime error detected, see file " + fileName,
                     "! Unable to create error-log file", "! Operation failed!",
                     "+ Exiting at errorlevel 5", "+ Relaydex active for 0.00 seconds"}));
    EXPECT_TRUE(std::filesystem::is_directory(trap.errorFile()));
}

TEST(ErrorTrap, WhereTheProgramsDirectoryIsNotWritableTheFileGoesToTheStartDirectory) {
    TrapRun trap;
    TempDir start;
    // "gone" is never created, so a file cannot be made there even by root, whom a missing write
    // permission would not stop.
    trap.t->run.process.programDir = PREPPATH(trap.dir.file("gone"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(start.path);
    const int code = exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); });
    // Back before the checks, because a failed ASSERT leaves the test at once, and the directory
    // of `start` is deleted when the test ends.
    std::filesystem::current_path(before);
    EXPECT_EQ(code, 5);
    ASSERT_FALSE(trap.t->shown.empty());
    // The system reports the current directory with symbolic links resolved. Where the temporary
    // directory is reached through a link, the expected path matches only if it is resolved as
    // well.
    EXPECT_EQ(trap.t->shown.front(), "! Runtime error detected, see file " +
                                         PREPPATH(std::filesystem::canonical(start.path).string()) +
                                         "RELAYDEX.ERR");
    EXPECT_NE(readBytesOf(start.file("RELAYDEX.ERR")).find("[Error]\r\n"), std::string::npos);
}

// TMPDIR, the current directory and an error file already in /tmp as they
// were before the test, whatever it leaves.
struct KeptPlaces {
    // /tmp/RELAYDEX.ERR is one file for every test program the tests run at
    // once: each that uses it holds it alone until it has put it back.
    KeptPlaces()
        : turn(
              ::open("/tmp/relaydex-tests-RELAYDEX.ERR.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        // Waits until the present holder lets go. The lock comes before the file is read, or
        // another test's report could be saved as the original. If the lock file could not be
        // opened, turn is negative and the test goes on without a lock.
        if (turn >= 0) ::flock(turn, LOCK_EX);
        if (const char* value = std::getenv("TMPDIR")) tmpdir = value;
        if (exists(kInTmp)) inTmp = readBytesOf(kInTmp);
    }
    // The order counts: the file in /tmp is put back while the lock is still held, and closing the
    // descriptor, which gives up the lock, comes last. The old file is removed before it is
    // written anew, so that a link left under its name is not followed.
    ~KeptPlaces() {
        restore();
        std::error_code ignored;
        std::filesystem::remove(kInTmp, ignored);
        if (inTmp) writeBytes(kInTmp, *inTmp);
        if (turn >= 0) ::close(turn);
    }
    // A copy would put everything back twice and close the same descriptor twice.
    KeptPlaces(const KeptPlaces&) = delete;
    KeptPlaces& operator=(const KeptPlaces&) = delete;
    // The test's own temporary directories go where TMPDIR says.
    void restore() const {
        // Works from the saved values alone, so it may run more than once: the tests call it
        // before their checks and the destructor calls it again.
        std::filesystem::current_path(start);
        // No value means that TMPDIR was not set, which is not the same as set to an empty text,
        // so it is unset again.
        if (tmpdir) {
            ::setenv("TMPDIR", tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    static constexpr const char* kInTmp = "/tmp/RELAYDEX.ERR";
    int turn;
    // Read when the object is made, so a KeptPlaces has to exist before the test changes the
    // current directory.
    std::filesystem::path start = std::filesystem::current_path();
    std::optional<std::string> tmpdir;
    std::optional<std::string> inTmp;
};

TEST(ErrorTrap, WhereNoOtherPlaceTakesTheFileItGoesToTmp) {
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;  // what stands at TMPDIR
    };
    // Each row puts something at TMPDIR that cannot hold a file. The FIFO is there because opening
    // one can block until the other end is opened, and the trap must not hang on it.
    const Row rows[] = {
        {"TMPDIR names nothing", [](const std::string&) {}},
        {"TMPDIR is a file", [](const std::string& path) { writeBytes(path, "a file"); }},
        {"TMPDIR is a FIFO",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    const KeptPlaces kept;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TrapRun trap;
        trap.t->run.process.programDir = PREPPATH(trap.dir.file("gone"));
        row.make(trap.dir.file("tmpdir"));
        // Cleared for each row, or the file from the row before would satisfy the checks.
        std::filesystem::remove(KeptPlaces::kInTmp);
        // A start directory removed meanwhile has no name to put the file under.
        const std::filesystem::path start = trap.dir.path / "start";
        std::filesystem::create_directory(start);
        // Entering the directory first and removing it afterwards leaves the process in a
        // directory without a path, so asking for the current directory fails.
        std::filesystem::current_path(start);
        std::filesystem::remove(start);
        // Set in the run's own environment; the process's TMPDIR, which the test's temporary
        // directories depend on, stays as it is.
        trap.t->env["TMPDIR"] = trap.dir.file("tmpdir");
        const int code = exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); });
        // Gives the process a current directory with a name again before a check can end the test
        // and before the next row makes its TrapRun.
        kept.restore();
        EXPECT_EQ(code, 5);
        ASSERT_FALSE(trap.t->shown.empty());
        EXPECT_EQ(trap.t->shown.front(),
                  "! Runtime error detected, see file " + PREPPATH("/tmp") + "RELAYDEX.ERR");
        ASSERT_TRUE(exists(KeptPlaces::kInTmp));
        EXPECT_NE(readBytesOf(KeptPlaces::kInTmp).find("[Error]\r\n"), std::string::npos);
    }
}

TEST(ErrorTrap, TheRunsTmpdirTakesTheFileBeforeTmp) {
    // Needed although the file should not reach /tmp here: it also brings the process back from
    // the removed start directory.
    const KeptPlaces kept;
    TrapRun trap;
    trap.t->run.process.programDir = PREPPATH(trap.dir.file("gone"));
    const std::filesystem::path start = trap.dir.path / "start";
    std::filesystem::create_directory(start);
    std::filesystem::current_path(start);
    std::filesystem::remove(start);
    const std::string tmpdir = trap.dir.file("tmpdir");
    // Unlike in the rows above, TMPDIR is now a real directory, so the search has to stop there
    // and not go on to /tmp.
    std::filesystem::create_directory(tmpdir);
    trap.t->env["TMPDIR"] = tmpdir;
    const int code = exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); });
    kept.restore();
    EXPECT_EQ(code, 5);
    ASSERT_FALSE(trap.t->shown.empty());
    EXPECT_EQ(trap.t->shown.front(),
              "! Runtime error detected, see file " + PREPPATH(tmpdir) + "RELAYDEX.ERR");
    EXPECT_NE(readBytesOf(tmpdir + "/RELAYDEX.ERR").find("[Error]\r\n"), std::string::npos);
}

TEST(ErrorTrap, ALinkUnderTheErrorFilesNameIsReplacedNotWrittenThrough) {
    TrapRun trap;
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    writeBytes(victim, "do not touch");
    // Opening the name for writing in the ordinary way would follow the link and overwrite the
    // file in the other directory. The checks below need all three: the target unchanged, the name
    // no longer a link, and the report under it.
    ASSERT_EQ(::symlink(victim.c_str(), trap.errorFile().c_str()), 0);
    EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); }), 5);
    EXPECT_EQ(readBytesOf(victim), "do not touch");
    EXPECT_FALSE(std::filesystem::is_symlink(trap.errorFile()));
    EXPECT_NE(readBytesOf(trap.errorFile()).find("[Error]\r\n"), std::string::npos);
}

// Only its address is compared. It aborts because a terminate handler must not return.
void markerTerminate() {
    std::abort();
}
void markerSignal(int) {}

struct sigaction actionOf(int signalNumber) {
    // With a null new action, sigaction changes nothing and only reports the present one.
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current;
}

TEST(ErrorTrap, TheHandlersFromBeforeComeBackWhenTheTrapIsEntered) {
    const std::terminate_handler original = std::set_terminate(markerTerminate);
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    struct sigaction marker {};
    marker.sa_handler = markerSignal;
    sigemptyset(&marker.sa_mask);
    std::vector<struct sigaction> originals;
    for (int s : signals) {
        // Saved in the order of `signals`, since the loop at the end pairs the two by index. The
        // markers go in before the trap, so it is known what the trap has to bring back.
        originals.push_back(actionOf(s));
        sigaction(s, &marker, nullptr);
    }

    {
        TrapRun trap;
        installErrorTrap(trap.t->run);
        EXPECT_NE(std::get_terminate(), markerTerminate);
        for (int s : signals) {
            SCOPED_TRACE(s);
            const struct sigaction trapped = actionOf(s);
            // SA_SIGINFO passes the handler the details of the fault. SA_ONSTACK runs it on the
            // alternate stack, without which it would have no room after a stack overflow.
            EXPECT_NE(trapped.sa_flags & SA_SIGINFO, 0);
            EXPECT_NE(trapped.sa_flags & SA_ONSTACK, 0);
        }
        stack_t alternate{};
        sigaltstack(nullptr, &alternate);
        EXPECT_NE(alternate.ss_sp, nullptr);
        // At least 65536 bytes, as the report is made on this stack after an overflow of the
        // normal one.
        EXPECT_GE(alternate.ss_size, std::size_t{64 * 1024});

        // Once ERRORHANDL has been entered, the earlier handlers are back, so a further fault
        // during the report goes to them and not into the trap again.
        EXPECT_EQ(exitCodeOf(trap.t->run, [&] { ERRORHANDL(trap.t->run, FaultRecord{}); }), 5);
        EXPECT_EQ(std::get_terminate(), markerTerminate);
        for (int s : signals) {
            SCOPED_TRACE(s);
            EXPECT_EQ(actionOf(s).sa_handler, markerSignal);
        }
    }

    // Outside the block, so that the removal in TrapRun's destructor has already run when the
    // originals return.
    std::set_terminate(original);
    for (std::size_t i = 0; i < originals.size(); ++i)
        sigaction(signals[i], &originals[i], nullptr);
}

TEST(ErrorTrap, RemovingTheTrapRestoresOnceAndThenDoesNothing) {
    const std::terminate_handler original = std::set_terminate(markerTerminate);
    {
        TrapRun trap;
        installErrorTrap(trap.t->run);
        installErrorTrap(trap.t->run);  // a second install still remembers the first handler
        removeErrorTrap();
        EXPECT_EQ(std::get_terminate(), markerTerminate);
        // Changes the handler between the two removals. If the second one restored anything,
        // markerTerminate would come back and the next check would see it.
        std::set_terminate(original);
        removeErrorTrap();
        EXPECT_EQ(std::get_terminate(), original);
    }
    std::set_terminate(original);
}

TEST(ErrorTrap, FaultRecordOfAnException) {
    struct Case {
        std::string name;
        std::function<FaultRecord()> make;
        std::string description;
        std::string operation;
        int osCode;
        int genCode;
    };
    const std::vector<Case> cases = {
        {"runtime_error", [] { return faultOfException(std::runtime_error("Disk on fire")); },
         "Disk on fire", "std::runtime_error", 0, kGenException},
        {"out_of_range", [] { return faultOfException(std::out_of_range("Index 7")); }, "Index 7",
         "std::out_of_range", 0, kGenException},
        {"bad_alloc", [] { return faultOfException(std::bad_alloc()); }, "std::bad_alloc",
         "std::bad_alloc", 0, kGenNoMemory},
        {"system_error",
         [] {
             // The text of a system_error includes the system's own message, so the expected text
             // is taken from an equal object and not spelt out. Its error value, here EACCES,
             // becomes osCode; the other exceptions leave that at 0.
             return faultOfException(
                 std::system_error(std::make_error_code(std::errc::permission_denied), "open"));
         },
         std::system_error(std::make_error_code(std::errc::permission_denied), "open").what(),
         "std::system_error", EACCES, kGenSystemError},
        {"an empty what() gives the type", [] { return faultOfException(Quiet()); },
         "(anonymous namespace)::Quiet", "(anonymous namespace)::Quiet", 0, kGenException},
        {"a value of another type", [] { return faultOfUnknownException("int"); },
         "Unhandled exception", "int", 0, kGenException},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultRecord fault = c.make();
        EXPECT_EQ(fault.description, c.description);
        EXPECT_EQ(fault.operation, c.operation);
        EXPECT_EQ(fault.severity, kSeverityError);
        EXPECT_EQ(fault.osCode, c.osCode);
        EXPECT_EQ(fault.genCode, c.genCode);
    }
}

TEST(ErrorTrap, FaultRecordOfASignal) {
    struct Case {
        int signalNumber;
        bool overflow;
        std::string description;
        std::string operation;
        int genCode;
    };
    // The overflow flag changes only the description: both SIGSEGV rows share the operation and
    // the genCode.
    const Case cases[] = {
        {SIGSEGV, false, "Segmentation fault", "SIGSEGV", kGenMemoryAccess},
        {SIGSEGV, true, "Stack overflow", "SIGSEGV", kGenMemoryAccess},
        {SIGBUS, false, "Bus error", "SIGBUS", kGenMemoryAccess},
        {SIGFPE, false, "Arithmetic exception", "SIGFPE", kGenArithmetic},
        {SIGILL, false, "Illegal instruction", "SIGILL", kGenIllegalInstruction},
        {SIGABRT, false, "Aborted", "SIGABRT", kGenAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const FaultRecord fault = faultOfSignal(c.signalNumber, c.overflow);
        EXPECT_EQ(fault.description, c.description);
        EXPECT_EQ(fault.operation, c.operation);
        EXPECT_EQ(fault.severity, kSeverityFatal);
        EXPECT_EQ(fault.osCode, c.signalNumber);
        EXPECT_EQ(fault.genCode, c.genCode);
    }
}

TEST(ErrorTrap, RoutineNamesFromFunctionSymbols) {
    struct Case {
        std::string symbol;
        // A routine's spelling starts with a capital and goes on with capitals, digits or
        // underscores, so X1_2 counts and 1ABC does not. No value stands for a symbol that is
        // refused.
        std::optional<std::string> routine;
    };
    // A mangled name carries its length in front. In _Z10CONC2MAILER3Run the 10 ends the name at
    // CONC2MAILE, and the R after it begins the parameter types; reading capitals until they stop
    // would give CONC2MAILER. _Z99FOO promises more letters than follow and is refused. The
    // unnamed namespace is passed over, while a named scope such as Outer rules the symbol out.
    const Case cases[] = {
        {"_Z4MAINR3RunRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS6_EE",
         "MAIN"},
        {"_Z10CONC2MAILER3RunRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_iS7_i",
         "CONC2MAILE"},
        {"_Z6STDOUTR3RunSt17basic_string_viewIcSt11char_traitsIcEE", "STDOUT"},
        {"_Z8W_WRLINERN8platform7ConsoleERSt6vectorI11WindowEntrySaIS3_EEiSt17basic_string_"
         "viewIcSt11char_traitsIcEE",
         "W_WRLINE"},
        {"_ZL5BOX3Di", "BOX3D"},
        {"_ZN12_GLOBAL__N_19TESTFAULTERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
         "TESTFAULT"},
        {"_Z10USERLOOKUPR3RunR12CallerRecord.cold", "USERLOOKUP"},
        {"MAIN", "MAIN"},
        {"ADDTOMCHIS(Run&, CallerRecord const&)", "ADDTOMCHIS"},
        {"main", std::nullopt},
        {"_Z12continueMainR3Run", std::nullopt},
        {"_ZN8platform9plainLineERNS_7ConsoleESt17basic_string_viewIcSt11char_traitsIcEE",
         std::nullopt},
        {"_ZN12_GLOBAL__N_113onFatalSignalEiP9siginfo_tPv", std::nullopt},
        {"_ZN5Outer4MAINEv", std::nullopt},
        {"_Z3FOO", "FOO"},
        {"_Z99FOO", std::nullopt},
        {"_Z", std::nullopt},
        {"_Z1_v", std::nullopt},
        {"_Z42", std::nullopt},
        {"", std::nullopt},
        {"__libc_start_main", std::nullopt},
        {"X1_2", "X1_2"},
        {"1ABC", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(routineSpelling(c.symbol), c.routine.value_or(""));
    }
}

#ifdef RELAYDEX_HAVE_BACKTRACE
TEST(ErrorTrap, ActiveRoutinesComeFromTheRunningProgram) {
    const std::vector<std::string> chain = PROBEOUTER();
    // The frames of the test and of GoogleTest are not listed, so they leave no entry, and
    // activeRoutines does not add a MAIN of its own.
    EXPECT_EQ(chain, (std::vector<std::string>{"PROBEINNER(" + std::to_string(probeInnerLine) + ")",
                                               "PROBEOUTER(" + std::to_string(probeOuterLine) + ")",
                                               "end", "outer"}));
}

TEST(ErrorTrap, AFunctionSpelledInCapitalsButNotListedIsNoRoutineOfTheChain) {
    const std::vector<std::string> chain = HELPERCAPS();
    EXPECT_EQ(chain, (std::vector<std::string>{"PROBEINNER(" + std::to_string(probeInnerLine) + ")",
                                               "end", "helper"}));
}
#endif

TEST(ErrorTrap, OnlyListedRoutinesCount) {
    struct Case {
        std::string_view name;
        bool counts;
    };
    // The whole name has to match, case included: MAIN2 and main fail beside MAIN. PROBEINNER
    // counts only because it was added at the start of the program.
    const Case cases[] = {
        {"MAIN", true},       {"CONC2MAILE", true},  {"USERLOOKUP", true}, {"FILEIOERRO", true},
        {"PROBEINNER", true}, {"HELPERCAPS", false}, {"TESTFAULT", false}, {"MAIN2", false},
        {"main", false},      {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isChainRoutine(c.name), c.counts);
    }
}

// Real faults in a child process, through the installed handlers.
class ErrorTrapDeathTest : public ::testing::Test {
  protected:
    Lines errorFileLines() const { return crlfLines(readBytesOf(trap.errorFile())); }
    // By default GoogleTest forks the child, which then writes into this same directory. The
    // messages it collects in its copy of the run are lost with it, so the parent can judge by the
    // exit code and the error file only.
    TrapRun trap;
};

TEST_F(ErrorTrapDeathTest, ASegmentationFaultIsTrapped) {
    EXPECT_EXIT(
        {
            installErrorTrap(trap.t->run);
            PROBEFAULT();
        },
        ::testing::ExitedWithCode(5), "");
    const Lines lines = errorFileLines();
    EXPECT_EQ(valueOf(lines, "Description"), "Segmentation_fault");
    EXPECT_EQ(valueOf(lines, "OsCode"), std::to_string(SIGSEGV));
    EXPECT_EQ(valueOf(lines, "Severity"), std::to_string(kSeverityFatal));
    const Lines chain = calledByOf(lines);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), "MAIN(0)");  // no MAIN here: it is named all the same
#ifdef RELAYDEX_HAVE_BACKTRACE
    // Two entries also mean that the trap's own frames and the signal frame have left nothing in
    // the chain.
    ASSERT_EQ(chain.size(), 2u);
    // The address saved for the faulting frame is that of the instruction itself, while callers
    // have a return address that lies after the call. The two need different treatment for the
    // line to come out right.
    EXPECT_EQ(chain.front(), "PROBEFAULT(" + std::to_string(kProbeFaultLine) + ")");
#endif
}

TEST_F(ErrorTrapDeathTest, RaisedSignalsAreTrapped) {
    struct Case {
        int signalNumber;
        std::string description;
    };
    const Case cases[] = {
        {SIGBUS, "Bus_error"},
        {SIGFPE, "Arithmetic_exception"},
        {SIGILL, "Illegal_instruction"},
        {SIGABRT, "Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The trap is installed in the child alone, so the parent's handlers stay as they are.
        // Every case replaces the same error file, which is why it is read before the next child
        // starts.
        EXPECT_EXIT(
            {
                installErrorTrap(trap.t->run);
                raise(c.signalNumber);
            },
            ::testing::ExitedWithCode(5), "");
        const Lines lines = errorFileLines();
        EXPECT_EQ(valueOf(lines, "Description"), c.description);
        EXPECT_EQ(valueOf(lines, "OsCode"), std::to_string(c.signalNumber));
    }
}

TEST_F(ErrorTrapDeathTest, AnExceptionThatNothingHandlesIsTrapped) {
    EXPECT_EXIT(
        {
            installErrorTrap(trap.t->run);
            PROBEBARRI(1);
        },
        ::testing::ExitedWithCode(5), "");
    const Lines lines = errorFileLines();
    // If only the signal were trapped, std::terminate would end in abort and the file would say
    // Aborted with fatal severity. These values show that the exception itself was recorded.
    EXPECT_EQ(valueOf(lines, "Description"), "Index_7_out_of_range");
    EXPECT_EQ(valueOf(lines, "Operation"), "std::out_of_range");
    EXPECT_EQ(valueOf(lines, "Severity"), std::to_string(kSeverityError));
#ifdef RELAYDEX_HAVE_BACKTRACE
    const Lines chain = calledByOf(lines);
#ifdef __clang__
    // Clang's code unwinds into the noexcept routine before it terminates:
    // the chain starts there.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_TRUE(chain[0].starts_with("PROBEBARRI(")) << chain[0];
    EXPECT_EQ(chain[1], "MAIN(0)");
#else
    // Nothing was unwound: the chain starts where the exception was thrown.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], "PROBETHROW(" + std::to_string(kProbeThrowLine) + ")");
    EXPECT_TRUE(chain[1].starts_with("PROBEBARRI(")) << chain[1];
    EXPECT_EQ(chain[2], "MAIN(0)");
#endif
#endif
}

TEST_F(ErrorTrapDeathTest, AThrownValueOfAnotherTypeIsTrappedByItsType) {
    EXPECT_EXIT(
        {
            installErrorTrap(trap.t->run);
            PROBEBARRI(2);
        },
        ::testing::ExitedWithCode(5), "");
    const Lines lines = errorFileLines();
    // An int offers no text, so the description is a fixed one and the type is named under
    // Operation.
    EXPECT_EQ(valueOf(lines, "Description"), "Unhandled_exception");
    EXPECT_EQ(valueOf(lines, "Operation"), "int");
}

// Whatever EXIT throws to leave the run cannot pass this noexcept; it would end in std::terminate
// and so in the trap.
[[gnu::noinline]] void exitInsideNoexcept(Run& run) noexcept {
    EXIT(run, 4, true);
}

TEST_F(ErrorTrapDeathTest, AnExitThatCannotLeaveEndsWithItsOwnCode) {
    EXPECT_EXIT(
        {
            installErrorTrap(trap.t->run);
            exitInsideNoexcept(trap.t->run);
        },
        ::testing::ExitedWithCode(4), "");
    // The trap has to tell a wanted exit from a fault: it keeps code 4 and writes no error file.
    EXPECT_FALSE(exists(trap.errorFile()));
}

}  // namespace
