#include "codecs/crc32.h"

#include <array>
#include <bit>
#include <cstddef>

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

// Eight tables for eight bytes a step: table k gives the CRC of a byte
// followed by k zero bytes. A mailer's configuration file runs to tens of
// kilobytes and is summed twice on every run.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables makeSliceTables() {
    SliceTables tables{};
    tables[0] = crcTable;
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ crcTable[previous & 0xFFu];
        }
    }
    return tables;
}

constexpr SliceTables sliceTables = makeSliceTables();

constexpr std::uint32_t crcStep(std::uint32_t value, unsigned char byte) {
    return (value >> 8) ^ crcTable[(value ^ byte) & 0xFFu];
}

// Polynomials modulo the CRC's, reflected as the register is: bit 31 is x^0.
constexpr std::uint32_t kOne = 0x80000000u;

constexpr std::uint32_t timesModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = kOne; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x to the power 2^k, for k from 0.
using PowerTable = std::array<std::uint32_t, 64>;

constexpr PowerTable makePowersOfTwo() {
    PowerTable powers{};
    powers[0] = kOne >> 1;  // x
    for (std::size_t k = 1; k < powers.size(); ++k)
        powers[k] = timesModP(powers[k - 1], powers[k - 1]);
    return powers;
}

constexpr PowerTable powersOfTwo = makePowersOfTwo();

// x^(8 * bytes): what the register is multiplied by over that many zero bytes.
constexpr std::uint32_t zeroBytesFactor(std::uint64_t bytes) {
    std::uint32_t factor = kOne;
    for (std::size_t k = 3; bytes != 0 && k < powersOfTwo.size(); bytes >>= 1, ++k) {
        if ((bytes & 1u) != 0) factor = timesModP(powersOfTwo[k], factor);
    }
    return factor;
}

}  // namespace

std::int32_t CALCCRC32(std::string_view data) {
    std::uint32_t value = 0xFFFFFFFFu;
    const auto* at = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    for (; left >= 8; left -= 8, at += 8) {
        const std::uint32_t low = value ^ (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                           std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24);
        const auto& t = sliceTables;
        value = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
                t[4][low >> 24] ^ t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
    }
    for (; left > 0; --left, ++at) value = crcStep(value, *at);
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

// The tail summed from the head's register instead of from all ones differs
// by the difference of the two starts carried through the tail's length.
std::uint32_t CRC32Joined(std::uint32_t headCrc, std::uint32_t tailCrc, std::size_t tailSize) {
    return tailCrc ^ timesModP(zeroBytesFactor(tailSize), headCrc ^ 0xFFFFFFFFu);
}
