#include "codecs/crc32.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "codecs/crc32_paths.h"
#include "platform/process.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)

// The folding multiplies by constants whose bit j is the coefficient of
// x^(32-j): the register's form shifted up by one, so that a product of two
// reflected operands lands where the next block's bits are.
constexpr std::uint64_t foldFactor(std::uint64_t bits) {
    return std::uint64_t{zeroBytesFactor(bits / 8)} << 1;
}

// x^bits mod P one bit at a time, apart from the squarings zeroBytesFactor uses.
constexpr std::uint32_t xToThePowerStepwise(std::uint64_t bits) {
    std::uint32_t value = kOne;
    for (; bits != 0; --bits) value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    return value;
}

// A 128-bit block moves forward by 512 bits (four blocks) or by 128 bits
// (one block): its high-degree half by x^(distance + 32), the other by
// x^(distance - 32), then 128 bits shrink to 96 and 96 to 64.
constexpr std::uint64_t kFourBlocksHigh = foldFactor(512 + 32);
constexpr std::uint64_t kFourBlocksLow = foldFactor(512 - 32);
constexpr std::uint64_t kOneBlockHigh = foldFactor(128 + 32);
constexpr std::uint64_t kOneBlockLow = foldFactor(128 - 32);
constexpr std::uint64_t kLast64 = foldFactor(64);
static_assert(kFourBlocksHigh == std::uint64_t{xToThePowerStepwise(544)} << 1);
static_assert(kFourBlocksLow == std::uint64_t{xToThePowerStepwise(480)} << 1);
static_assert(kOneBlockHigh == std::uint64_t{xToThePowerStepwise(160)} << 1);
static_assert(kOneBlockLow == std::uint64_t{xToThePowerStepwise(96)} << 1);
static_assert(kLast64 == std::uint64_t{xToThePowerStepwise(64)} << 1);

// The lowest `width` bits of `value` in the other order.
constexpr std::uint64_t reverseBits(std::uint64_t value, int width) {
    std::uint64_t reversed = 0;
    for (int bit = 0; bit < width; ++bit, value >>= 1) reversed = (reversed << 1) | (value & 1u);
    return reversed;
}

// P with its x^32 term, in the folding's form.
constexpr std::uint64_t kPolynomial = std::uint64_t{0xEDB88320u} << 1 | 1u;

struct Division {
    std::uint64_t quotient;
    std::uint32_t remainder;
};

// x^64 divided by P, in the usual order (bit k is x^k).
constexpr Division divideX64ByP() {
    const std::uint64_t p = reverseBits(kPolynomial, 33);
    std::uint64_t remainder = 0;
    std::uint64_t quotient = 0;
    for (int degree = 64; degree >= 0; --degree) {
        remainder = (remainder << 1) | (degree == 64 ? 1u : 0u);
        quotient <<= 1;
        if ((remainder >> 32) != 0) {
            remainder ^= p;
            quotient |= 1u;
        }
    }
    return {quotient, static_cast<std::uint32_t>(remainder)};
}

constexpr Division x64ByP = divideX64ByP();
static_assert(reverseBits(x64ByP.remainder, 32) == zeroBytesFactor(8));
static_assert(x64ByP.quotient >> 32 == 1u);
// floor(x^64 / P) in the folding's form, for Barrett's reduction of the last 64 bits.
constexpr std::uint64_t kQuotient = reverseBits(x64ByP.quotient, 33);

[[gnu::target("pclmul")]] __m128i loadBlock(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The low quadword holds the block's high-degree half.
[[gnu::target("pclmul")]] __m128i foldForward(__m128i block, __m128i factors, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(block, factors, 0x00),
                                       _mm_clmulepi64_si128(block, factors, 0x11)),
                         next);
}

// The register after a text that leaves `block` as its last 128 bits.
[[gnu::target("pclmul")]] std::uint32_t reduceToRegister(__m128i block) {
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i oneBlock =
        _mm_set_epi64x(static_cast<long long>(kOneBlockLow), static_cast<long long>(kOneBlockHigh));
    const __m128i last64 = _mm_set_epi64x(0, static_cast<long long>(kLast64));
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kQuotient), static_cast<long long>(kPolynomial));
    __m128i value =
        _mm_xor_si128(_mm_clmulepi64_si128(block, oneBlock, 0x10), _mm_srli_si128(block, 8));
    value = _mm_xor_si128(_mm_srli_si128(value, 4),
                          _mm_clmulepi64_si128(_mm_and_si128(value, low32), last64, 0x00));
    const __m128i quotient =
        _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(value, low32), barrett, 0x10), low32);
    value = _mm_xor_si128(value, _mm_clmulepi64_si128(quotient, barrett, 0x00));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(value, 4)));
}

#endif

}  // namespace

std::uint32_t crc32ByTables(std::string_view data) {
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
    return value;
}

#if defined(__x86_64__)

bool crc32CanFold() {
    static const bool canFold = platform::processorMultipliesWithoutCarries();
    return canFold;
}

// Zero bytes in front of a text leave its sum from a zero register as it
// was, so the text is padded in front to whole blocks, the start value goes
// into its first four bytes, and no byte is left over at its end.
[[gnu::target("pclmul")]] std::uint32_t crc32ByFolding(std::string_view data) {
    constexpr std::size_t kBlock = 16;
    const auto* at = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t pad = (kBlock - data.size() % kBlock) % kBlock;
    unsigned char head[2 * kBlock] = {};
    std::memcpy(head + pad, at, sizeof head - pad);
    for (std::size_t i = pad; i < pad + 4; ++i) head[i] = static_cast<unsigned char>(~head[i]);
    at += sizeof head - pad;
    std::size_t blocks = (data.size() + pad) / kBlock - 4;

    __m128i x0 = loadBlock(head);
    __m128i x1 = loadBlock(head + kBlock);
    __m128i x2 = loadBlock(at);
    __m128i x3 = loadBlock(at + kBlock);
    at += 2 * kBlock;
    const __m128i fourBlocks = _mm_set_epi64x(static_cast<long long>(kFourBlocksLow),
                                              static_cast<long long>(kFourBlocksHigh));
    for (; blocks >= 4; blocks -= 4, at += 4 * kBlock) {
        x0 = foldForward(x0, fourBlocks, loadBlock(at));
        x1 = foldForward(x1, fourBlocks, loadBlock(at + kBlock));
        x2 = foldForward(x2, fourBlocks, loadBlock(at + 2 * kBlock));
        x3 = foldForward(x3, fourBlocks, loadBlock(at + 3 * kBlock));
    }
    const __m128i oneBlock =
        _mm_set_epi64x(static_cast<long long>(kOneBlockLow), static_cast<long long>(kOneBlockHigh));
    __m128i x = foldForward(foldForward(foldForward(x0, oneBlock, x1), oneBlock, x2), oneBlock, x3);
    for (; blocks > 0; --blocks, at += kBlock) x = foldForward(x, oneBlock, loadBlock(at));
    return reduceToRegister(x);
}

#endif

std::int32_t CALCCRC32(std::string_view data) {
#if defined(__x86_64__)
    if (data.size() >= kCrc32FoldingFrom && crc32CanFold())
        return std::bit_cast<std::int32_t>(crc32ByFolding(data));
#endif
    return std::bit_cast<std::int32_t>(crc32ByTables(data));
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
