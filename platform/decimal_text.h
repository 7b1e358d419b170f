#pragma once
// Numbers as decimal digits, written in place: a screen frame and a progress
// bar build them often, so no text is made for each.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace platform {

// The digits of `number` from `out` on when they fit in `width` places, else
// `width` asterisks; gives the end.
inline char* appendNumber(char* out, std::int64_t number, int width) {
    const auto [end, error] = std::to_chars(out, out + width, number);
    if (error != std::errc{}) return std::fill_n(out, width, '*');
    return end;
}

inline void appendNumber(std::string& out, std::int64_t number) {
    char digits[20];  // the longest, -9223372036854775808
    out.append(digits, appendNumber(digits, number, sizeof digits));
}

}  // namespace platform
