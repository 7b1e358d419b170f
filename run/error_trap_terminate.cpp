// The part of the error trap that is the same on every system whose C++
// runtime has the common ABI (GCC's and Clang's, also under mingw-w64): the
// run it is armed for, and what std::terminate does to it.

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "run/error_trap.h"
#include "run/error_trap_os.h"
#include "run/termination.h"

namespace {

Run* activeRun = nullptr;
std::terminate_handler previousTerminate = nullptr;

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

Run* trappedRun() {
    return activeRun;
}

void armErrorTrap(Run& run) {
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
