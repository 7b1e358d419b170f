#pragma once
// The two ways CALCCRC32 sums a text, for the tests and benchmarks to hold
// each against a plain model: the program itself uses crc32.h alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Eight bytes a step through lookup tables; any length, any processor.
std::uint32_t crc32ByTables(std::string_view data);

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes a step; from this length on.
inline constexpr std::size_t kCrc32FoldingMinimum = 64;
// Where CALCCRC32 takes the folding: no caller's name comes near it, so a
// run that sums names alone never asks the processor what it can do.
inline constexpr std::size_t kCrc32FoldingFrom = 256;
static_assert(kCrc32FoldingFrom >= kCrc32FoldingMinimum);
// Whether this processor multiplies without carries (asked once a process).
bool crc32CanFold();
// Needs crc32CanFold() and at least kCrc32FoldingMinimum bytes.
std::uint32_t crc32ByFolding(std::string_view data);
#endif
