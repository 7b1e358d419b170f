#pragma once
// Little-endian binary numbers and the hex and size texts built from them.

#include <cstdint>
#include <string>
#include <string_view>

// Unsigned little-endian value of `bytes`; longer input keeps its last `width`
// bytes, shorter input is padded with zero bytes.
std::uint32_t BIN2DEC(std::string_view bytes, int width);

// Exactly `width` bytes, least significant first; larger values keep their low bytes.
std::string DEC2BIN(std::uint64_t value, int width);

// Exactly `digits` upper-case hex digits, leading zeros kept.
std::string DEC2HEX(std::uint64_t value, int digits);

// Six characters: a number right-aligned in five and a unit letter (B, k or M).
std::string BYTE2STR(std::int64_t count);
