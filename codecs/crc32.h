#pragma once
// CRC-32/JAMCRC: reflected polynomial EDB88320, preset all ones, no final complement.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The checksum of `data`, unsigned.
std::uint32_t CRC32(std::string_view data);
// The same checksum as a signed 32-bit value.
std::int32_t CALCCRC32(std::string_view data);
// One CRC step over the first byte of `byte` (nothing when empty).
std::int32_t UPDCRC32(std::string_view byte, std::int32_t value);
// The checksum of a text made of a head and a tail, from the checksums of
// the two alone and the length of the tail: the tail need not be summed again.
std::uint32_t CRC32Joined(std::uint32_t headCrc, std::uint32_t tailCrc, std::size_t tailSize);
