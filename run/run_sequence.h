#pragma once
// MAIN from the "+ Using: " line on: environment, file names, conversion.

#include <cstdint>

struct Run;

[[noreturn]] void continueMain(Run& run);

// The base-memory status lines for this many free kilobytes.
void reportBaseMemory(Run& run, std::uint64_t kilobytes);

// Set only by the error trap's test program, which faults on purpose inside it.
extern void (*testFaultHook)(Run& run);
