#pragma once
// The faults a probe program makes on request, inside routines named as the
// program's own, so that the error file names them in its chain.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

volatile int faultSink = 0;
// Not the null address: the sanitizers would stop at a null pointer first.
volatile std::uintptr_t faultAddress = 16;

[[gnu::noinline]] void STACKFAULT(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // The exit that never comes keeps the compiler from seeing endless recursion.
    if (depth != faultSink - 1) STACKFAULT(depth + 1);
    frame[1] = frame[0];
}

// exception, segv, overflow or abort; anything else does nothing.
[[gnu::noinline]] void TESTFAULT(const std::string& kind) {
    if (kind == "exception") {
        throw std::runtime_error("Injected test fault");
    } else if (kind == "segv") {
        *reinterpret_cast<volatile int*>(faultAddress) = 1;
    } else if (kind == "overflow") {
        STACKFAULT(0);
    } else if (kind == "abort") {
        std::abort();
    }
    faultSink = faultSink + 1;
}

// Named in the error file as the program's own routines are.
constexpr std::string_view kProbeRoutines[] = {"TESTFAULT", "STACKFAULT"};

}  // namespace
