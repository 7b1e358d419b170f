// The error trap's POSIX side: the fatal signals on an alternate stack, the
// stack's bounds, the C++ runtime's exception types and names, and the line
// tables read through libbacktrace.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"
#include "run/error_trap.h"
#include "run/error_trap_os.h"
#include "run/termination.h"

#ifdef RELAYDEX_HAVE_BACKTRACE
#include <backtrace.h>
#endif

namespace {

constexpr std::array<int, 5> kTrappedSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 1 << 20;
// Linux keeps a gap of this size below the stack's limit.
constexpr std::uintptr_t kStackGuardBytes = 1 << 20;

// The handlers can reach the run only through this; set while the trap is installed.
std::array<struct sigaction, kTrappedSignals.size()> previousActions{};
std::uintptr_t stackTop = 0;
// Set by the first process-wide install; the handlers then stay in place,
// and the ones from before are put back only by removeErrorTrap().
bool handlersInstalled = false;
// Filled by the fatal-signal handler, which must not allocate.
TrappedSignal trappedSignal;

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

int collectRoutine(void* data, std::uintptr_t, const char*, int line, const char* function) {
    if (function == nullptr) return 0;
    const std::string_view name = routineSpelling(function);
    if (name.empty() || !isChainRoutine(name)) return 0;
    return addToChain(*static_cast<RoutineChain*>(data), name, line) ? 1 : 0;
}
#endif

// The trap's handlers run on this stack, so that a stack overflow is reported
// too. Static: its pages cost nothing until a fault touches them.
void provideAlternateStack() {
    alignas(16) static char stack[kAlternateStackBytes];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackBytes;
    sigaltstack(&alternate, nullptr);
}

// The limit is asked only at a fault, where it decides.
bool beyondStackLimit(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    rlimit limit{};
    if (at >= stackTop || getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    return stackTop - at <= static_cast<std::uintptr_t>(limit.rlim_cur) + kStackGuardBytes;
}

void restoreAllPreviousActions() {
    if (!handlersInstalled) return;
    handlersInstalled = false;
    for (std::size_t i = 0; i < kTrappedSignals.size(); ++i) {
        sigaction(kTrappedSignals[i], &previousActions[i], nullptr);
    }
}

// A fault with no run to report it ends the process as it would have without
// the trap: a real fault repeats under the handler from before, a signal sent
// (abort's, say) is sent again.
void passToPreviousAction(int signalNumber, const siginfo_t* info) {
    for (std::size_t i = 0; i < kTrappedSignals.size(); ++i) {
        if (kTrappedSignals[i] == signalNumber)
            sigaction(signalNumber, &previousActions[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0) raise(signalNumber);
}

// Records the fault in fixed storage first; only the report that follows,
// through the run's status lines, allocates.
void onFatalSignal(int signalNumber, siginfo_t* info, void*) {
    Run* run = trappedRun();
    const bool overflow =
        signalNumber == SIGSEGV && info != nullptr && beyondStackLimit(info->si_addr);
    disarmErrorTrap();
    if (run == nullptr) {
        passToPreviousAction(signalNumber, info);
        return;
    }
    // A fault in the report that follows ends the process as without the trap.
    restoreAllPreviousActions();
    trappedSignal.signalNumber = signalNumber;
    trappedSignal.stackOverflow = overflow;
    trappedSignal.chain.count = 0;
    collectActiveRoutines(trappedSignal.chain);
    endRunAtFault(*run, faultOfTrappedSignal(trappedSignal));
}

}  // namespace

void collectActiveRoutines([[maybe_unused]] RoutineChain& chain) {
#ifdef RELAYDEX_HAVE_BACKTRACE
    if (backtrace_state* state = stateOfThisProgram()) {
        backtrace_full(state, 0, collectRoutine, ignoreBacktraceError, &chain);
    }
#endif
}

void endProcess(int code) {
    platform::restoreTerminal();
    std::fflush(stdout);
    _exit(code);
}

// libbacktrace's state is made at the first fault: it takes its memory from
// mmap, not from a heap the fault may have broken.
void installErrorTrap(Run& run) {
    disarmErrorTrap();
    stackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (!handlersInstalled) {
        provideAlternateStack();
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kTrappedSignals.size(); ++i) {
            sigaction(kTrappedSignals[i], &action, &previousActions[i]);
        }
        handlersInstalled = true;
    }
    armErrorTrap(run);
}

void removeErrorTrap() {
    disarmErrorTrap();
    restoreAllPreviousActions();
}
