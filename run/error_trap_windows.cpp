// The error trap's Windows side: the unhandled-exception filter (with stack
// kept for it after a stack overflow), abort's SIGABRT, the C++ runtime's
// terminate handler, and the routines on the stack named from the program
// file's own symbol table. GCC's library that reads line tables is not made
// for this target, so the error file names each routine with line 0, as it
// does wherever no line is known.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <cxxabi.h>
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "platform/terminal.h"
#include "run/error_trap.h"
#include "run/error_trap_os.h"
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
Run* activeRun = nullptr;
std::terminate_handler previousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
using AbortHandler = void (*)(int);
AbortHandler previousAbort = SIG_DFL;
bool handlersInstalled = false;
void* overflowHandler = nullptr;
// Filled on the faulting thread, which must not allocate.
TrappedSignal trappedSignal;

// The function symbols of the program file, read at the first look.
struct FunctionSymbol {
    std::uint32_t start = 0;  // relative to the image's base
    const char* name = nullptr;
};
struct SymbolTable {
    bool loaded = false;
    FunctionSymbol* symbols = nullptr;
    std::size_t count = 0;
};
SymbolTable symbolTable;

// Memory that no heap the fault may have broken hands out; never given back.
void* freshPages(std::size_t bytes) {
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool readAtOffset(HANDLE file, std::uint32_t offset, void* into, std::uint32_t count) {
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD got = 0;
    return ::ReadFile(file, into, count, &got, &at) != 0 && got == count;
}

std::uint32_t little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The COFF symbol table that the linker leaves at the end of the file:
// 18-byte records, then the table of long names.
constexpr std::uint32_t kSymbolBytes = 18;
constexpr std::uint16_t kFunctionType = 0x20;
constexpr std::uint8_t kExternalClass = 2;
constexpr std::uint8_t kStaticClass = 3;

// The records and the names after them, read from the program file into
// pages of their own; null when the file cannot be read.
unsigned char* readSymbolRecords(const IMAGE_FILE_HEADER& header, std::uint32_t& namesBytes) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return nullptr;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const std::uint32_t recordBytes = header.NumberOfSymbols * kSymbolBytes;
    unsigned char sizeField[4];
    unsigned char* records = nullptr;
    if (readAtOffset(file, header.PointerToSymbolTable + recordBytes, sizeField, 4)) {
        namesBytes = little32(sizeField);
        // One byte more, for a NUL behind the last name.
        records = static_cast<unsigned char*>(freshPages(recordBytes + namesBytes + 1));
        if (records != nullptr &&
            !readAtOffset(file, header.PointerToSymbolTable, records, recordBytes + namesBytes)) {
            records = nullptr;
        }
    }
    ::CloseHandle(file);
    return records;
}

// The name of a record: in the table of long names, or its own eight bytes,
// which are not ended by a NUL and so are moved up one byte to make room for
// one (over the first byte of the value, read by then).
const char* nameOfRecord(unsigned char* record, const char* names, std::uint32_t namesBytes) {
    if (little32(record) == 0) {
        const std::uint32_t offset = little32(record + 4);
        return offset < namesBytes ? names + offset : "";
    }
    std::memmove(record + 1, record, 8);
    record[9] = '\0';
    return reinterpret_cast<const char*>(record + 1);
}

void loadSymbolTable() {
    if (symbolTable.loaded) return;
    symbolTable.loaded = true;
    const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_FILE_HEADER& header = nt->FileHeader;
    if (header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0) return;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    std::uint32_t namesBytes = 0;
    unsigned char* records = readSymbolRecords(header, namesBytes);
    auto* symbols =
        static_cast<FunctionSymbol*>(freshPages(header.NumberOfSymbols * sizeof(FunctionSymbol)));
    if (records == nullptr || symbols == nullptr) return;
    char* names = reinterpret_cast<char*>(records + header.NumberOfSymbols * kSymbolBytes);
    names[namesBytes] = '\0';
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < header.NumberOfSymbols; ++i) {
        unsigned char* record = records + i * kSymbolBytes;
        const auto section = static_cast<std::int16_t>(record[12] | record[13] << 8);
        const auto type = static_cast<std::uint16_t>(record[14] | record[15] << 8);
        const std::uint8_t storage = record[16];
        const std::uint32_t value = little32(record + 8);
        const bool function = (type & 0x30) == kFunctionType &&
                              (storage == kExternalClass || storage == kStaticClass);
        if (function && section > 0 && section <= header.NumberOfSections) {
            symbols[count].start = sections[section - 1].VirtualAddress + value;
            symbols[count].name = nameOfRecord(record, names, namesBytes);
            ++count;
        }
        i += record[17];  // its auxiliary records
    }
    symbolTable.symbols = symbols;
    symbolTable.count = count;
}

// The function that holds `address`: the one that starts closest below it.
const char* functionAt(std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
    if (address < base) return nullptr;
    const std::uintptr_t offset = address - base;
    const FunctionSymbol* best = nullptr;
    for (std::size_t i = 0; i < symbolTable.count; ++i) {
        const FunctionSymbol& symbol = symbolTable.symbols[i];
        if (symbol.start <= offset && (best == nullptr || symbol.start > best->start))
            best = &symbol;
    }
    return best != nullptr ? best->name : nullptr;
}

// Walks the stack from `context` by the unwind tables, innermost first.
void collectFrom(CONTEXT context, RoutineChain& chain) {
    loadSymbolTable();
    for (std::size_t frame = 0; frame < kMaxFrames && context.Rip != 0; ++frame) {
        // A return address lies behind its call: the call's function is looked up.
        const std::uintptr_t at = context.Rip - (frame == 0 ? 0 : 1);
        if (const char* symbol = functionAt(at)) {
            const std::string_view name = routineSpelling(symbol);
            if (!name.empty() && isChainRoutine(name) && addToChain(chain, name, 0)) return;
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
    Run* run = activeRun;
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
    Run* run = activeRun;
    disarmErrorTrap();
    reportFault(*run, SIGSEGV, true, &overflowContext);
}

// Called first, before the search for a handler, which would need more
// stack than an overflow leaves (some systems keep no more than a page free
// whatever the guarantee asked). The thread goes on in a routine of its own
// on a stack of its own, from where the old stack is walked.
LONG WINAPI onStackOverflow(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
        activeRun == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    overflowContext = *pointers->ContextRecord;
    // As if called: the return address's slot and the callee's home space above it.
    const auto top = reinterpret_cast<DWORD64>(overflowStack + kOverflowStackBytes);
    pointers->ContextRecord->Rsp = top - 64 - 8;
    pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&continueAfterOverflow);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void onAbort(int signalNumber) {
    Run* run = activeRun;
    disarmErrorTrap();
    if (run == nullptr) {
        std::signal(SIGABRT, previousAbort);
        std::raise(signalNumber);
        return;
    }
    reportFault(*run, signalNumber, false, nullptr);
}

FaultRecord faultOfCurrentException(const std::type_info& type) {
    try {
        throw;
    } catch (const std::exception& error) {
        return faultOfException(error);
    } catch (...) {
        return faultOfUnknownException(demangledName(type.name()));
    }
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
    FaultRecord fault = type == nullptr ? faultOfTermination() : faultOfCurrentException(*type);
    RoutineChain chain;
    collectActiveRoutines(chain);
    fault.calledBy = chainEndingInMain(chain);
    endRunAtFault(*run, fault);
}

}  // namespace

std::string demangledName(const char* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return mangled;
    std::string result(text);
    std::free(text);
    return result;
}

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
    previousTerminate = std::set_terminate(onTerminate);
    activeRun = &run;
    // The run is gone by the time static objects are destroyed.
    static const bool disarmedAtExit = std::atexit(disarmErrorTrap) == 0;
    (void)disarmedAtExit;
}

void disarmErrorTrap() {
    if (activeRun == nullptr) return;
    activeRun = nullptr;
    std::set_terminate(previousTerminate);
}

void removeErrorTrap() {
    disarmErrorTrap();
    restoreAllPreviousHandlers();
}
