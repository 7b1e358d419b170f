#include "codecs/crc32.h"

#include <array>
#include <bit>

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crcTable = makeCrcTable();
static_assert(crcTable[1] == 0x77073096u && crcTable[255] == 0x2D02EF8Du);

constexpr std::uint32_t crcStep(std::uint32_t value, unsigned char byte) {
    return (value >> 8) ^ crcTable[(value ^ byte) & 0xFFu];
}

}  // namespace

std::int32_t CALCCRC32(std::string_view data) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (const char c : data) value = crcStep(value, static_cast<unsigned char>(c));
    return std::bit_cast<std::int32_t>(value);
}

std::uint32_t CRC32(std::string_view data) {
    return std::bit_cast<std::uint32_t>(CALCCRC32(data));
}

std::int32_t UPDCRC32(std::string_view byte, std::int32_t value) {
    if (byte.empty()) return value;
    return std::bit_cast<std::int32_t>(
        crcStep(std::bit_cast<std::uint32_t>(value), static_cast<unsigned char>(byte.front())));
}
