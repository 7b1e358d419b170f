/*
 * Turns a fault, whether an exception, a bare termination or a fatal signal, into a FaultRecord,
 * writes that record as a text file and ends the run. The faultOf functions build the record;
 * ERRORHANDL reports it and leaves through FILEIOERRO, and endRunAtFault wraps that where the
 * process must end on the spot. A signal's routine chain is gathered in fixed storage through
 * addToChain and becomes strings only afterwards, in chainEndingInMain.
 */
#include "run/error_trap.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>
#include <typeinfo>

#include "codecs/timestamps.h"
#include "platform/dos_path_text.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/process.h"
#include "run/error_trap_os.h"
#include "run/run.h"
#include "run/run_settings.h"
#include "run/termination.h"
#include "status/status_line.h"

namespace {

constexpr const char* kErrorFileName = "RELAYDEX.ERR";

std::string withUnderscores(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == ' ') c = '_';
    }
    return result;
}

// The program's directory is often not writable for the node (an installed
// program); the file then goes where the run was started, failing that to the
// temporary directory, and when TMPDIR names none that takes it, to /tmp.
std::vector<std::string> errorFilePlaces(const Run& run) {
    // The order is the order of preference. The file name is appended to an entry as it stands, so
    // an entry must end in its separator.
    std::vector<std::string> places{run.process.programDir};
    if (const std::optional<std::string> cwd = platform::currentDirectory()) {
        places.push_back(PREPPATH(*cwd));
    }
    const std::optional<std::string> tmp = run.env.get("TMPDIR");
    if (tmp && !tmp->empty()) places.push_back(PREPPATH(*tmp));
    // The list starts with the program's directory, so back() has an entry to look at. The
    // comparison keeps /tmp from being tried twice in a row when TMPDIR already names it.
    if (places.back() != PREPPATH("/tmp")) places.push_back(PREPPATH("/tmp"));
    return places;
}

struct ErrorFile {
    std::string shownName;  // as the status line names it
    std::string target;
    platform::TemporaryFile temporary;
};

// The first place that takes a new file. It is written beside its name and
// renamed over it: a link planted under the name is replaced, never written through.
void createErrorFile(const Run& run, ErrorFile& file) {
    // The name reported when no place takes the file; a success below overwrites it.
    file.shownName = run.process.programDir + kErrorFileName;
    for (const std::string& place : errorFilePlaces(run)) {
        const std::optional<std::string> path =
            platform::resolvePath(run.names, place + kErrorFileName);
        if (!path) continue;
        file.temporary.handle = platform::createTemporary(*path, file.temporary.path);
        if (file.temporary.isOpen()) {
            file.shownName = place + kErrorFileName;
            file.target = *path;
            return;
        }
    }
}

std::vector<std::string> linesOf(const RoutineChain& chain) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < chain.count; ++i) {
        const ChainEntry& entry = chain.entries[i];
        lines.push_back(std::string(entry.name) + "(" + std::to_string(entry.line) + ")");
    }
    return lines;
}

}  // namespace

void ERRORHANDL(Run& run, const FaultRecord& fault) {
    // Taken out first, so that a second fault during the report meets the handlers from before and
    // does not come back here.
    removeErrorTrap();
    ErrorFile file;
    createErrorFile(run, file);
    const bool created = file.temporary.isOpen();
    // Follows the creation of the temporary, because only then is it known which place the line
    // has to name.
    STDOUT(run, "! Runtime error detected, see file " + file.shownName);
    const std::string text = created ? errorFileText(run, fault) : std::string();
    const bool written = created && platform::writeFile(file.temporary.handle, text) == text.size();
    // Without a temporary the rename is not tried. FILEIOERRO does not return, so the check of
    // `written` is reached only with the file in place; a text cut short still takes the name.
    if (!created || file.temporary.replace(file.target) == platform::ReplaceResult::Failed) {
        file.temporary.discard();
        STDOUT(run, "! Unable to create error-log file");
        FILEIOERRO(run);
    }
    if (!written) STDOUT(run, "! Error while writing");
    FILEIOERRO(run);
}

std::string errorFileText(Run& run, const FaultRecord& fault) {
    const platform::LocalTime now = run.clock.now();
    const double seconds = std::floor(now.secondsOfDay);
    // Clamped before the cast, since a negative double has no defined unsigned value: -0.5 is
    // floored to -1 and gives 0, while 86400 gives 86399, the last second of the day.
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

void endRunAtFault(Run& run, const FaultRecord& fault) {
    try {
        ERRORHANDL(run, fault);
    } catch (const ProgramExit& exit) {
        endProcess(closeRun(run, exit));
    }
}

FaultRecord faultOfException(const std::exception& error) {
    FaultRecord fault;
    fault.operation = demangledName(typeid(error).name());
    fault.description = error.what();
    if (fault.description.empty()) fault.description = fault.operation;
    fault.severity = kSeverityError;
    fault.genCode = kGenException;
    // Only a system_error carries an OS code; for the other exceptions osCode stays 0.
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

FaultRecord faultOfTermination() {
    FaultRecord fault;
    fault.description = "Program terminated";
    fault.severity = kSeverityError;
    fault.operation = "std::terminate";
    fault.genCode = kGenTerminated;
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
#ifdef SIGBUS
        {SIGBUS, "SIGBUS", "Bus error", kGenMemoryAccess},
#endif
        {SIGFPE, "SIGFPE", "Arithmetic exception", kGenArithmetic},
        {SIGILL, "SIGILL", "Illegal instruction", kGenIllegalInstruction},
        {SIGABRT, "SIGABRT", "Aborted", kGenAborted},
    };
    FaultRecord fault;
    fault.severity = kSeverityFatal;
    fault.osCode = signalNumber;
    // Stands for a signal the table does not list: 15 gives "Signal 15" in both texts and leaves
    // genCode at 0.
    fault.description = "Signal " + std::to_string(signalNumber);
    fault.operation = fault.description;
    for (const Kind& kind : kKinds) {
        if (kind.signalNumber != signalNumber) continue;
        fault.description = kind.description;
        fault.operation = kind.operation;
        fault.genCode = kind.genCode;
    }
    // Comes after the table so that it replaces only the description; operation and genCode still
    // tell which signal it was.
    if (stackOverflow) fault.description = "Stack overflow";
    return fault;
}

FaultRecord faultOfTrappedSignal(const TrappedSignal& trapped) {
    FaultRecord fault = faultOfSignal(trapped.signalNumber, trapped.stackOverflow);
    fault.calledBy = chainEndingInMain(trapped.chain);
    return fault;
}

// MAIN is exempt from the limit because the array has one slot beyond it. With 100 nested routines
// the innermost 64 are kept, the other 36 are passed over and MAIN lands at index 64. The caller
// must stop at true, and the name's text must outlive the chain, which keeps only a view.
bool addToChain(RoutineChain& chain, std::string_view name, int line) {
    const bool isMain = name == "MAIN";
    if (isMain || chain.count < kMaxInnerRoutines) {
        chain.entries[chain.count++] = ChainEntry{name, line < 0 ? 0 : line};
    }
    return isMain;
}

std::vector<std::string> activeRoutines() {
    RoutineChain chain;
    collectActiveRoutines(chain);
    return linesOf(chain);
}

std::vector<std::string> chainEndingInMain(const RoutineChain& chain) {
    std::vector<std::string> lines = linesOf(chain);
    // MAIN can only be the last entry, as collecting stops there. The count is tested first
    // because an empty chain has no last entry; it yields just MAIN(0).
    const bool sawMain = chain.count > 0 && chain.entries[chain.count - 1].name == "MAIN";
    if (!sawMain) lines.emplace_back("MAIN(0)");
    return lines;
}
