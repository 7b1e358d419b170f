#pragma once
// The error trap: a run-time fault is reported, written to RELAYDEX.ERR in
// the program's directory, and ends the run with exit code 5.

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/error_trap_routines.h"

struct Run;

// What the trap knows about a fault.
struct FaultRecord {
    std::string description;
    int severity = 0;
    int osCode = 0;  // errno or signal number, 0 when none
    std::string operation;
    int genCode = 0;
    std::vector<std::string> calledBy;  // "NAME(line)", innermost first, MAIN last
};

inline constexpr int kSeverityError = 2;  // an exception that nothing handled
inline constexpr int kSeverityFatal = 3;  // a fatal signal

// Generic codes of the fault record.
inline constexpr int kGenException = 1;
inline constexpr int kGenNoMemory = 2;
inline constexpr int kGenSystemError = 3;
inline constexpr int kGenTerminated = 4;
inline constexpr int kGenMemoryAccess = 5;
inline constexpr int kGenArithmetic = 6;
inline constexpr int kGenIllegalInstruction = 7;
inline constexpr int kGenAborted = 8;

// Installs the trap for `run`: std::terminate and the signals SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT (on an alternate signal stack). The
// handlers in place before are remembered.
void installErrorTrap(Run& run);
// Puts the remembered handlers back; the run is no longer reachable from them.
// Does nothing when the trap is not installed.
void removeErrorTrap();
// The run is no longer reachable from the handlers, which stay: a fault then
// puts its handler from before back and repeats under it.
void disarmErrorTrap();

// Reports the fault, writes the error file and ends the run through FILEIOERRO.
[[noreturn]] void ERRORHANDL(Run& run, const FaultRecord& fault);

// The whole text of RELAYDEX.ERR, lines ended by CR LF.
std::string errorFileText(Run& run, const FaultRecord& fault);

FaultRecord faultOfException(const std::exception& error);
// A thrown value of a type that is not a std::exception.
FaultRecord faultOfUnknownException(std::string_view typeName);
FaultRecord faultOfSignal(int signalNumber, bool stackOverflow);
// std::terminate without an exception.
FaultRecord faultOfTermination();

// A deep recursion would otherwise fill the file with one routine.
inline constexpr std::size_t kMaxInnerRoutines = 64;

// One active routine and the source line being run in it (0: not known).
struct ChainEntry {
    std::string_view name;
    int line = 0;
};

// The chain as the fatal-signal handler collects it, in fixed storage:
// innermost first, at most kMaxInnerRoutines, then MAIN where it was seen.
struct RoutineChain {
    std::array<ChainEntry, kMaxInnerRoutines + 1> entries{};
    std::size_t count = 0;
};

// A fatal signal as its handler records it, without allocating.
struct TrappedSignal {
    int signalNumber = 0;
    bool stackOverflow = false;
    RoutineChain chain;
};

// Adds a routine found on the stack; true once the chain is complete (MAIN).
bool addToChain(RoutineChain& chain, std::string_view name, int line);

// The program's routines active in the caller, innermost first, as
// "NAME(line)" ("NAME(0)" where no line is known), up to and including MAIN.
std::vector<std::string> activeRoutines();

// The chain as the error file's lines name it, MAIN last even where the
// unwinder could not see it: the trap is installed only while MAIN runs.
std::vector<std::string> chainEndingInMain(const RoutineChain& chain);

FaultRecord faultOfTrappedSignal(const TrappedSignal& trapped);

// ERRORHANDL for a fault that no ProgramExit may leave (a signal handler, the
// terminate handler): the process ends with the run's exit code.
[[noreturn]] void endRunAtFault(Run& run, const FaultRecord& fault);
