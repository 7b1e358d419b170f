#pragma once
// CRC-32/JAMCRC: reflected polynomial EDB88320, preset all ones, no final complement.

#include <cstdint>
#include <string_view>

std::uint32_t CRC32(std::string_view data);
std::int32_t CALCCRC32(std::string_view data);
// One CRC step over the first byte of `byte` (nothing when empty).
std::int32_t UPDCRC32(std::string_view byte, std::int32_t value);
