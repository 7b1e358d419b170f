#pragma once
// MAIN from the "+ Using: " line on: environment, file names, conversion.

#include <cstdint>

struct Run;

// The rest of MAIN: finds the BBS and the mailer, converts, ends the run.
// After the last step it gives the exit code back instead of throwing: no
// file is open any more, so nothing needs the unwinding.
[[nodiscard]] int continueMain(Run& run);

// The base-memory status lines for this many free kilobytes.
void reportBaseMemory(Run& run, std::uint64_t kilobytes);
