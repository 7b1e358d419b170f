#pragma once
// Reading and painting the in-memory screen in tests.

#include <cstdint>
#include <string>

#include "platform/console.h"

// The characters of `row` from column `first` to `last`, both included.
inline std::string rowText(const platform::Console& con, int row, int first = 0,
                           int last = platform::kScreenCols - 1) {
    std::string text;
    for (int col = first; col <= last; ++col) {
        text += static_cast<char>(platform::cellAt(con, row, col).ch);
    }
    return text;
}

// Every cell different from its neighbours, so that any misplaced cell shows.
inline void paintPattern(platform::Console& con) {
    for (int r = 0; r < platform::kScreenRows; ++r) {
        for (int c = 0; c < platform::kScreenCols; ++c) {
            platform::cellAt(con, r, c) = {static_cast<std::uint8_t>('a' + (r * 7 + c) % 26),
                                           static_cast<std::uint8_t>(0x10 + (r + c) % 0x60)};
        }
    }
}
