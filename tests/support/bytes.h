#pragma once
// Fields of the binary records, built byte by byte for fixtures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline std::string littleEndian(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Length byte then an area of `areaSize` bytes, blank-padded; `length`
// overrides the length byte (to damage it).
inline std::string countedField(std::string_view text, std::size_t areaSize,
                                std::optional<int> length = std::nullopt) {
    std::string field(1, static_cast<char>(length ? *length : static_cast<int>(text.size())));
    std::string area(text.substr(0, areaSize));
    area.resize(areaSize, ' ');
    return field + area;
}
