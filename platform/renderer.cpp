#include "platform/renderer.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/decimal_text.h"

namespace platform {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

void appendSgr(std::string& out, std::uint8_t attr) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    // The leading 0 clears whatever else the terminal had set (bold, reverse).
    out += "\x1b[0;";
    appendNumber(out, (fg < 8 ? 30 : 90) + kAnsiOfPc[fg & 0x07]);
    out += ';';
    appendNumber(out, 40 + kAnsiOfPc[bg]);
    out += 'm';
}

void appendMonochromeSgr(std::string& out, std::uint8_t attr) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    out += "\x1b[0";
    if (fg >= 8) out += ";1";
    if (bg != 0) {
        out += ";7";
    } else if ((fg & 0x07) == 1) {
        out += ";4";
    }
    out += 'm';
}

void appendCursorTo(std::string& out, int row, int col) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, col + 1);
    out += 'H';
}

}  // namespace

std::string sgrFor(std::uint8_t attr) {
    std::string out;
    appendSgr(out, attr);
    return out;
}

std::string monochromeSgrFor(std::uint8_t attr) {
    std::string out;
    appendMonochromeSgr(out, attr);
    return out;
}

std::string cursorTo(int row, int col) {
    std::string out;
    appendCursorTo(out, row, col);
    return out;
}

std::string renderScreen(std::span<const Cell> previous, std::span<const Cell> next, int cols,
                         std::optional<CursorPosition> cursor, bool monochrome) {
    std::string out;
    if (cols <= 0) return out;
    const bool known = previous.size() == next.size();
    int lastAttr = -1;                 // not known at the start of a frame
    std::size_t expect = next.size();  // the cell the terminal's cursor is on
    for (std::size_t i = 0; i < next.size(); ++i) {
        const Cell& cell = next[i];
        if (known && previous[i] == cell) continue;
        const int row = static_cast<int>(i / cols);
        const int col = static_cast<int>(i % cols);
        // After the last column the cursor does not reach the next row on every
        // terminal (wider ones, pending wrap), so each row starts with a CUP.
        if (i != expect || col == 0) appendCursorTo(out, row, col);
        if (cell.attr != lastAttr) {
            if (monochrome) {
                appendMonochromeSgr(out, cell.attr);
            } else {
                appendSgr(out, cell.attr);
            }
            lastAttr = cell.attr;
        }
        out += cp437Utf8(cell.ch);
        expect = i + 1;
    }
    if (cursor) {
        const int rows = static_cast<int>(next.size() / cols);
        appendCursorTo(out, std::clamp(cursor->row, 0, std::max(rows - 1, 0)),
                       std::clamp(cursor->col, 0, cols - 1));
    }
    return out;
}

}  // namespace platform
