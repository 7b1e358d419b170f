#pragma once
// Draws the in-memory screen on an ANSI terminal: a pure function from what
// the terminal shows to what it should show, giving the bytes to send.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/console.h"

namespace platform {

struct CursorPosition {
    int row = 0;
    int col = 0;
};

// SGR for a PC attribute: foreground bits 0-3 as 30-37/90-97, background
// bits 4-6 as 40-47. Bit 7 (blink on the PC) is not shown.
std::string sgrFor(std::uint8_t attr);
// SGR for a PC attribute on a monochrome display: bright as bold, a coloured
// background as reverse, blue on black as underline; never a colour.
std::string monochromeSgrFor(std::uint8_t attr);
// CUP to a 0-based row and column.
std::string cursorTo(int row, int col);

// Bytes that turn a terminal showing `previous` into `next`, both rows of
// `cols` cells placed at the terminal's top left. An empty `previous` means
// the terminal's content is unknown, and every cell is sent. Only changed
// cells go out; the colour is set where it differs from the cell sent before,
// the cursor is positioned where a cell does not follow the one sent before.
// With `cursor`, the bytes end by putting the cursor there (kept on screen).
// `monochrome` sends the attributes as monochromeSgrFor does.
std::string renderScreen(std::span<const Cell> previous, std::span<const Cell> next, int cols,
                         std::optional<CursorPosition> cursor, bool monochrome = false);

// Below this a flush that is not forced sends nothing.
inline constexpr double kMinFlushIntervalSeconds = 0.020;

// What `flush` sends at monotonic time `nowSeconds`; marks it as drawn.
// Nothing in plain mode, nothing within the flush interval unless `force`,
// nothing when the screen is unchanged unless `force` (then the cursor only).
// Without colour display the attributes go out monochrome.
std::string takeFlushBytes(Console& con, double nowSeconds, bool force);

}  // namespace platform
