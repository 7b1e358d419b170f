#include "run/error_trap.h"

#include <cxxabi.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <typeinfo>

#include "codecs/timestamps.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "run/paths.h"
#include "run/run.h"
#include "run/run_settings.h"
#include "run/termination.h"
#include "status/status_line.h"

#ifdef RELAYDEX_HAVE_BACKTRACE
#include <backtrace.h>
#endif

namespace {

constexpr const char* kErrorFileName = "RELAYDEX.ERR";
constexpr std::array<int, 5> kTrappedSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 1 << 20;
// A deep recursion would otherwise fill the file with one routine.
constexpr std::size_t kMaxInnerRoutines = 64;
// Linux keeps a gap of this size below the stack's limit.
constexpr std::uintptr_t kStackGuardBytes = 1 << 20;

// The handlers can reach the run only through this; set while the trap is installed.
Run* activeRun = nullptr;
std::terminate_handler previousTerminate = nullptr;
std::array<struct sigaction, kTrappedSignals.size()> previousActions{};
std::uintptr_t stackTop = 0;
std::uintptr_t stackLimitBytes = 0;
// Set while an exception of unknown type is rethrown to learn what it is:
// when it is not a std::exception, the rethrow ends in abort.
const char* unknownExceptionType = nullptr;

#ifdef RELAYDEX_HAVE_BACKTRACE
backtrace_state* backtraceState = nullptr;

// Debug information that is missing or unreadable only costs the line numbers.
void ignoreBacktraceError(void*, const char*, int) {}

backtrace_state* stateOfThisProgram() {
    if (backtraceState == nullptr) {
        backtraceState = backtrace_create_state(nullptr, 0, ignoreBacktraceError, nullptr);
    }
    return backtraceState;
}
#endif

bool isRoutineName(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    for (char c : name) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (!upper && !digit && c != '_') return false;
    }
    return true;
}

// One <length><name> piece of a mangled name.
std::optional<std::string_view> takeSourceName(std::string_view& mangled) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < mangled.size() && mangled[digits] >= '0' && mangled[digits] <= '9') {
        length = length * 10 + static_cast<std::size_t>(mangled[digits] - '0');
        if (length > mangled.size()) return std::nullopt;
        ++digits;
    }
    if (digits == 0 || digits + length > mangled.size()) return std::nullopt;
    std::string_view name = mangled.substr(digits, length);
    mangled.remove_prefix(digits + length);
    return name;
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return name;
    std::string result(text);
    std::free(text);
    return result;
}

std::string withUnderscores(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == ' ') c = '_';
    }
    return result;
}

// The trap's handlers run on this stack, so that a stack overflow is reported too.
void provideAlternateStack() {
    static void* stack = nullptr;
    if (stack == nullptr) {
        stack = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) {
            stack = nullptr;
            return;
        }
    }
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackBytes;
    sigaltstack(&alternate, nullptr);
}

void rememberStackBounds() {
    stackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    rlimit limit{};
    stackLimitBytes = 0;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        stackLimitBytes = static_cast<std::uintptr_t>(limit.rlim_cur);
    }
}

bool beyondStackLimit(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (stackLimitBytes == 0 || at >= stackTop) return false;
    return stackTop - at <= stackLimitBytes + kStackGuardBytes;
}

std::vector<std::string> chainEndingInMain() {
    std::vector<std::string> chain = activeRoutines();
    // MAIN runs whenever the trap is installed, even where the unwinder cannot see it.
    const bool sawMain = !chain.empty() && chain.back().starts_with("MAIN(");
    if (!sawMain) chain.emplace_back("MAIN(0)");
    return chain;
}

[[noreturn]] void endProcess(int code) {
    platform::restoreTerminal();
    std::fflush(stdout);
    _exit(code);
}

// Neither a signal handler nor the terminate handler can let ProgramExit
// travel on, so the run ends right here once EXIT has done its steps.
[[noreturn]] void endRun(Run& run, const FaultRecord& fault) {
    try {
        ERRORHANDL(run, fault);
    } catch (const ProgramExit& exit) {
        endProcess(closeRun(run, exit));
    }
}

void onFatalSignal(int signalNumber, siginfo_t* info, void*) {
    Run* run = activeRun;
    const bool overflow =
        signalNumber == SIGSEGV && info != nullptr && beyondStackLimit(info->si_addr);
    removeErrorTrap();
    // Returning repeats the fault or the abort under the handler from before.
    if (run == nullptr) return;
    FaultRecord fault = faultOfSignal(signalNumber, overflow);
    if (signalNumber == SIGABRT && unknownExceptionType != nullptr) {
        fault = faultOfUnknownException(demangled(unknownExceptionType));
    }
    fault.calledBy = chainEndingInMain();
    endRun(*run, fault);
}

void onTerminate() {
    Run* run = activeRun;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (run == nullptr) std::abort();
    if (type != nullptr && *type == typeid(ProgramExit)) {
        // The run ended where ProgramExit cannot leave: it is closed here.
        try {
            throw;
        } catch (const ProgramExit& exit) {
            const int code = closeRun(*run, exit);
            removeErrorTrap();
            endProcess(code);
        }
    }
    FaultRecord fault;
    if (type == nullptr) {
        fault.description = "Program terminated";
        fault.severity = kSeverityError;
        fault.operation = "std::terminate";
        fault.genCode = kGenTerminated;
    } else {
        unknownExceptionType = type->name();
        try {
            throw;
        } catch (const std::exception& error) {
            fault = faultOfException(error);
        }
        unknownExceptionType = nullptr;
    }
    fault.calledBy = chainEndingInMain();
    endRun(*run, fault);
}

#ifdef RELAYDEX_HAVE_BACKTRACE
int collectRoutine(void* data, std::uintptr_t, const char*, int line, const char* function) {
    if (function == nullptr) return 0;
    std::optional<std::string> name = routineName(function);
    if (!name) return 0;
    auto& lines = *static_cast<std::vector<std::string>*>(data);
    const bool isMain = *name == "MAIN";
    if (isMain || lines.size() < kMaxInnerRoutines) {
        lines.push_back(*name + "(" + std::to_string(line < 0 ? 0 : line) + ")");
    }
    return isMain ? 1 : 0;
}
#endif

}  // namespace

void installErrorTrap(Run& run) {
    removeErrorTrap();
#ifdef RELAYDEX_HAVE_BACKTRACE
    // Created now: at the fault the heap may no longer be usable.
    stateOfThisProgram();
#endif
    provideAlternateStack();
    rememberStackBounds();

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kTrappedSignals.size(); ++i) {
        sigaction(kTrappedSignals[i], &action, &previousActions[i]);
    }
    previousTerminate = std::set_terminate(onTerminate);
    activeRun = &run;
    // The run is gone by the time static objects are destroyed.
    static const bool removedAtExit = std::atexit(removeErrorTrap) == 0;
    (void)removedAtExit;
}

void removeErrorTrap() {
    if (activeRun == nullptr) return;
    activeRun = nullptr;
    for (std::size_t i = 0; i < kTrappedSignals.size(); ++i) {
        sigaction(kTrappedSignals[i], &previousActions[i], nullptr);
    }
    std::set_terminate(previousTerminate);
}

void ERRORHANDL(Run& run, const FaultRecord& fault) {
    removeErrorTrap();
    // The program's directory is often not writable for the node (an
    // installed program); the file then goes where the run was started, and
    // failing that to the temporary directory. The first place that takes a
    // new file is named.
    std::vector<std::string> places{run.process.programDir};
    if (char* cwd = ::getcwd(nullptr, 0)) {
        places.push_back(PREPPATH(cwd));
        std::free(cwd);
    }
    const char* tmp = std::getenv("TMPDIR");
    places.push_back(PREPPATH(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"));
    std::string fileName = run.process.programDir + kErrorFileName;
    std::string target;
    std::string temporary;
    int handle = -1;
    for (const std::string& place : places) {
        const std::optional<std::string> path = platform::resolvePath(place + kErrorFileName);
        if (!path) continue;
        // Written beside and renamed over: a link planted under the name is
        // replaced, never written through.
        handle = platform::createTemporary(*path, temporary);
        if (handle >= 0) {
            fileName = place + kErrorFileName;
            target = *path;
            break;
        }
    }
    STDOUT(run, "! Runtime error detected, see file " + fileName);
    const std::string text = handle >= 0 ? errorFileText(run, fault) : std::string();
    const bool written = handle >= 0 && platform::writeFile(handle, text) == text.size();
    if (handle >= 0) platform::closeFile(handle);
    if (handle < 0 || !platform::replaceFile(temporary, target)) {
        if (handle >= 0) platform::deleteNative(temporary);
        STDOUT(run, "! Unable to create error-log file");
        FILEIOERRO(run);
    }
    if (!written) STDOUT(run, "! Error while writing");
    FILEIOERRO(run);
}

std::string errorFileText(Run& run, const FaultRecord& fault) {
    const platform::LocalTime now = run.clock.now();
    const double seconds = std::floor(now.secondsOfDay);
    const std::uint64_t secondsOfDay =
        seconds < 0 ? 0 : (seconds > 86399 ? 86399 : static_cast<std::uint64_t>(seconds));

    std::string text;
    auto line = [&text](std::string_view key, std::string_view value) {
        text.append(key).append(value).append("\r\n");
    };
    line("[Error]", "");
    line("Program=", kProgramName);
    line("Version=", kVersion);
    line("CompDate=", kCompDate);
    line("CompTime=", kCompTime);
    line("OperatingSystem=", withUnderscores(run.process.osName));
    line("Date=", TIME2STR(Date{now.year, now.month, now.day}));
    line("Time=", SECS2STR(secondsOfDay));
    line("Description=", withUnderscores(fault.description));
    line("Severity=", std::to_string(fault.severity));
    line("OsCode=", std::to_string(fault.osCode));
    line("Operation=", fault.operation);
    line("GenCode=", std::to_string(fault.genCode));
    for (const std::string& routine : fault.calledBy) line("CalledBy=", routine);
    return text;
}

FaultRecord faultOfException(const std::exception& error) {
    FaultRecord fault;
    fault.operation = demangled(typeid(error).name());
    fault.description = error.what();
    if (fault.description.empty()) fault.description = fault.operation;
    fault.severity = kSeverityError;
    fault.genCode = kGenException;
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        fault.genCode = kGenNoMemory;
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        fault.genCode = kGenSystemError;
        fault.osCode = system->code().value();
    }
    return fault;
}

FaultRecord faultOfUnknownException(std::string_view typeName) {
    FaultRecord fault;
    fault.description = "Unhandled exception";
    fault.severity = kSeverityError;
    fault.operation = std::string(typeName);
    fault.genCode = kGenException;
    return fault;
}

FaultRecord faultOfSignal(int signalNumber, bool stackOverflow) {
    struct Kind {
        int signalNumber;
        const char* operation;
        const char* description;
        int genCode;
    };
    static constexpr Kind kKinds[] = {
        {SIGSEGV, "SIGSEGV", "Segmentation fault", kGenMemoryAccess},
        {SIGBUS, "SIGBUS", "Bus error", kGenMemoryAccess},
        {SIGFPE, "SIGFPE", "Arithmetic exception", kGenArithmetic},
        {SIGILL, "SIGILL", "Illegal instruction", kGenIllegalInstruction},
        {SIGABRT, "SIGABRT", "Aborted", kGenAborted},
    };
    FaultRecord fault;
    fault.severity = kSeverityFatal;
    fault.osCode = signalNumber;
    fault.description = "Signal " + std::to_string(signalNumber);
    fault.operation = fault.description;
    for (const Kind& kind : kKinds) {
        if (kind.signalNumber != signalNumber) continue;
        fault.description = kind.description;
        fault.operation = kind.operation;
        fault.genCode = kind.genCode;
    }
    if (stackOverflow) fault.description = "Stack overflow";
    return fault;
}

std::optional<std::string> routineName(std::string_view symbol) {
    std::string_view name;
    if (symbol.starts_with("_Z")) {
        std::string_view rest = symbol.substr(2);
        if (rest.starts_with('L')) rest.remove_prefix(1);
        if (rest.starts_with('N')) {
            // Of the nested names only those of the anonymous namespace are the program's.
            rest.remove_prefix(1);
            std::optional<std::string_view> space = takeSourceName(rest);
            if (!space || !space->starts_with("_GLOBAL__N")) return std::nullopt;
            std::optional<std::string_view> inner = takeSourceName(rest);
            if (!inner || !rest.starts_with('E')) return std::nullopt;
            name = *inner;
        } else {
            std::optional<std::string_view> only = takeSourceName(rest);
            if (!only) return std::nullopt;
            name = *only;
        }
    } else {
        name = symbol.substr(0, symbol.find('('));
    }
    if (!isRoutineName(name)) return std::nullopt;
    return std::string(name);
}

std::vector<std::string> activeRoutines() {
#ifdef RELAYDEX_HAVE_BACKTRACE
    std::vector<std::string> lines;
    if (backtrace_state* state = stateOfThisProgram()) {
        backtrace_full(state, 0, collectRoutine, ignoreBacktraceError, &lines);
    }
    return lines;
#else
    return {};
#endif
}
