#pragma once
// How the writers read the caller record: an absent or negative number counts
// as 0, an absent text as empty.

#include <cstdint>
#include <optional>

#include "codecs/text.h"

inline std::uint64_t unsignedOf(const std::optional<int>& value) {
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

// Decimal, no leading blanks or zeros.
inline std::string digits(std::uint64_t value) {
    return numberText(static_cast<std::int64_t>(value), 20);
}
