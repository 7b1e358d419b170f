// The error trap's Windows side: the unhandled-exception filter (and a
// vectored handler that leaves the stack after an overflow), abort's
// SIGABRT, the C++ runtime's terminate handler, and the routines on the
// stack, walked by the unwind tables and named by program_symbols_windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/terminal.h"
#include "run/error_trap.h"
#include "run/error_trap_os.h"
#include "run/program_symbols_windows.h"
#include "run/termination.h"

namespace {

// Kept free below a stack overflow for the handler that leaves the stack.
constexpr ULONG kStackGuaranteeBytes = 16 * 1024;
// The stack a stack overflow goes on with: enough to walk the old one, read
// the symbol table and start the thread that reports. Static: its pages cost
// nothing until a fault touches them.
constexpr std::size_t kOverflowStackBytes = 256 * 1024;
constexpr SIZE_T kReportStackBytes = 1 << 20;
constexpr std::size_t kMaxFrames = 1 << 16;
constexpr UINT kFaultExitCode = 5;

// The handlers can reach the run only through this; set while the trap is installed.
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
using AbortHandler = void (*)(int);
AbortHandler previousAbort = SIG_DFL;
bool handlersInstalled = false;
void* overflowHandler = nullptr;
// Filled on the faulting thread, which must not allocate.
TrappedSignal trappedSignal;

// Walks the stack from `context` by the unwind tables, innermost first.
void collectFrom(CONTEXT context, RoutineChain& chain) {
    loadProgramSymbols();
    for (std::size_t frame = 0; frame < kMaxFrames && context.Rip != 0; ++frame) {
        // A return address lies behind its call: the call's function is looked up.
        const std::uintptr_t at = context.Rip - (frame == 0 ? 0 : 1);
        if (const char* symbol = functionAt(at)) {
            const std::string_view name = routineSpelling(symbol);
            if (!name.empty() && isChainRoutine(name)) {
                // Beyond the chain's room only MAIN is kept: no line is looked up for others.
                const bool kept = chain.count < kMaxInnerRoutines || name == "MAIN";
                if (addToChain(chain, name, kept ? lineAt(at) : 0)) return;
            }
        }
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context,
                           &handlerData, &establisher, nullptr);
    }
}

void restoreAllPreviousHandlers() {
    if (!handlersInstalled) return;
    handlersInstalled = false;
    ::SetUnhandledExceptionFilter(previousFilter);
    if (overflowHandler != nullptr) ::RemoveVectoredExceptionHandler(overflowHandler);
    overflowHandler = nullptr;
    std::signal(SIGABRT, previousAbort);
}

// The report runs on a stack of its own: after a stack overflow the
// faulting thread has little left.
DWORD WINAPI reportTrappedFault(void* run) {
    endRunAtFault(*static_cast<Run*>(run), faultOfTrappedSignal(trappedSignal));
}

[[noreturn]] void reportFault(Run& run, int signalNumber, bool overflow, const CONTEXT* at) {
    // A fault in the report that follows ends the process as without the trap.
    restoreAllPreviousHandlers();
    trappedSignal.signalNumber = signalNumber;
    trappedSignal.stackOverflow = overflow;
    trappedSignal.chain.count = 0;
    if (at != nullptr) {
        collectFrom(*at, trappedSignal.chain);
    } else {
        collectActiveRoutines(trappedSignal.chain);
    }
    const HANDLE reporter = ::CreateThread(nullptr, kReportStackBytes, reportTrappedFault, &run,
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (reporter == nullptr) reportTrappedFault(&run);
    // The report ends the process; should its thread end otherwise, the
    // run still ends as a fault does.
    ::WaitForSingleObject(reporter, INFINITE);
    ::ExitProcess(kFaultExitCode);
}

struct Kind {
    DWORD code;
    int signalNumber;
};
constexpr Kind kTrappedExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, SIGSEGV},      {EXCEPTION_IN_PAGE_ERROR, SIGSEGV},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, SIGSEGV}, {EXCEPTION_DATATYPE_MISALIGNMENT, SIGSEGV},
    {EXCEPTION_STACK_OVERFLOW, SIGSEGV},        {EXCEPTION_INT_DIVIDE_BY_ZERO, SIGFPE},
    {EXCEPTION_INT_OVERFLOW, SIGFPE},           {EXCEPTION_FLT_DIVIDE_BY_ZERO, SIGFPE},
    {EXCEPTION_FLT_INVALID_OPERATION, SIGFPE},  {EXCEPTION_FLT_OVERFLOW, SIGFPE},
    {EXCEPTION_FLT_UNDERFLOW, SIGFPE},          {EXCEPTION_FLT_INEXACT_RESULT, SIGFPE},
    {EXCEPTION_FLT_DENORMAL_OPERAND, SIGFPE},   {EXCEPTION_FLT_STACK_CHECK, SIGFPE},
    {EXCEPTION_ILLEGAL_INSTRUCTION, SIGILL},    {EXCEPTION_PRIV_INSTRUCTION, SIGILL},
};

int signalOf(DWORD code) {
    for (const Kind& kind : kTrappedExceptions) {
        if (kind.code == code) return kind.signalNumber;
    }
    return 0;
}

// Anything else (the C++ runtime's own exceptions among them) goes to the
// filter from before, as does every fault when no run is there to report it.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
    Run* run = trappedRun();
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    const int signalNumber = signalOf(code);
    if (run == nullptr || signalNumber == 0) {
        if (signalNumber != 0) disarmErrorTrap();
        return previousFilter != nullptr ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    }
    disarmErrorTrap();
    reportFault(*run, signalNumber, code == EXCEPTION_STACK_OVERFLOW, pointers->ContextRecord);
}

alignas(16) unsigned char overflowStack[kOverflowStackBytes];
CONTEXT overflowContext;

[[noreturn]] void continueAfterOverflow() {
    Run* run = trappedRun();
    disarmErrorTrap();
    reportFault(*run, SIGSEGV, true, &overflowContext);
}

// Called first, before the search for a handler, which would need more
// stack than an overflow leaves (some systems keep no more than a page free
// whatever the guarantee asked). The thread goes on in a routine of its own
// on a stack of its own, from where the old stack is walked.
LONG WINAPI onStackOverflow(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
        trappedRun() == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    overflowContext = *pointers->ContextRecord;
    // As if called: the return address's slot and the callee's home space above it.
    const auto top = reinterpret_cast<DWORD64>(overflowStack + kOverflowStackBytes);
    pointers->ContextRecord->Rsp = top - 64 - 8;
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&continueAfterOverflow);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void onAbort(int signalNumber) {
    Run* run = trappedRun();
    disarmErrorTrap();
    if (run == nullptr) {
        std::signal(SIGABRT, previousAbort);
        std::raise(signalNumber);
        return;
    }
    reportFault(*run, signalNumber, false, nullptr);
}

}  // namespace

void collectActiveRoutines(RoutineChain& chain) {
    CONTEXT context{};
    ::RtlCaptureContext(&context);
    collectFrom(context, chain);
}

void endProcess(int code) {
    platform::restoreTerminal();
    std::fflush(stdout);
    ::ExitProcess(static_cast<UINT>(code));
}

void installErrorTrap(Run& run) {
    disarmErrorTrap();
    if (!handlersInstalled) {
        ULONG guarantee = kStackGuaranteeBytes;
        ::SetThreadStackGuarantee(&guarantee);
        previousFilter = ::SetUnhandledExceptionFilter(onUnhandledException);
        overflowHandler = ::AddVectoredExceptionHandler(1, onStackOverflow);
        previousAbort = std::signal(SIGABRT, onAbort);
        if (previousAbort == SIG_ERR) previousAbort = SIG_DFL;
        handlersInstalled = true;
    }
    armErrorTrap(run);
}

void removeErrorTrap() {
    disarmErrorTrap();
    restoreAllPreviousHandlers();
}
