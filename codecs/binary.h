#pragma once
// Little-endian binary numbers and the hex and size texts built from them.

#include <cstdint>
#include <string>
#include <string_view>

// Unsigned little-endian value of a field of `width` bytes that starts at the
// start of `bytes`. Bytes beyond the width belong to what follows the field
// and are not read. Fewer bytes than the width (a field cut short by the end
// of its record) give the value of the bytes there are: the high bytes that
// are missing add nothing. Only the first four bytes can add to the value;
// no width at all gives 0.
std::uint32_t BIN2DEC(std::string_view bytes, int width);

// Exactly `width` bytes, least significant first; larger values keep their low bytes.
std::string DEC2BIN(std::uint64_t value, int width);

// Exactly `digits` upper-case hex digits, leading zeros kept.
std::string DEC2HEX(std::uint64_t value, int digits);

// Six characters: a number right-aligned in five and a unit letter (B, k or M).
std::string BYTE2STR(std::int64_t count);
