#pragma once
// MAIN from the "+ Using: " line on: environment, file names, conversion.

struct Run;

[[noreturn]] void continueMain(Run& run);
