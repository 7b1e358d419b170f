#pragma once
// View helpers of the history decoders: no copies, so a decoded entry
// points into the bytes it came from.

#include <cstdint>
#include <optional>
#include <string_view>

#include "codecs/text.h"

namespace history::text {

// Plain decimal digits only; absent for anything else (asterisks of a number
// too wide for its column included).
inline std::optional<std::uint32_t> digitsValue(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

inline bool isFlagLetters(std::string_view text) {
    if (text.size() != kCallFlagLetters.size()) return false;
    for (std::size_t i = 0; i < kCallFlagLetters.size(); ++i) {
        if (text[i] != kCallFlagLetters[i] && text[i] != '-') return false;
    }
    return true;
}

}  // namespace history::text
