#include "codecs/binary.h"

#include <algorithm>

#include "codecs/text.h"

std::uint32_t BIN2DEC(std::string_view bytes, int width) {
    if (width <= 0) return 0;
    const std::size_t field = std::min(bytes.size(), static_cast<std::size_t>(width));
    std::uint32_t value = 0;
    // Bytes from the fifth on only add multiples of 2^32.
    const std::size_t used = std::min<std::size_t>(field, 4);
    for (std::size_t i = 0; i < used; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

std::string DEC2BIN(std::uint64_t value, int width) {
    if (width <= 0) return {};
    std::string out(static_cast<std::size_t>(width), '\0');
    for (std::size_t i = 0; i < out.size() && i < 8; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
    return out;
}

std::string DEC2HEX(std::uint64_t value, int digits) {
    if (digits <= 0) return {};
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    // Too large a value keeps its low digits rather than producing non-hex characters.
    for (std::size_t i = 0; i < out.size() && value != 0; ++i) {
        out[out.size() - 1 - i] = hexDigits[value & 0xFu];
        value >>= 4;
    }
    return out;
}

std::string BYTE2STR(std::int64_t count) {
    // Integer division drops the fraction toward zero, as the sizes need.
    if (count >= 100000000 || count <= -10000000) return fixedWidth(count / 1048576, 5) + "M";
    if (count >= 100000 || count <= -10000) return fixedWidth(count / 1024, 5) + "k";
    return fixedWidth(count, 5) + "B";
}
