#include "platform/console.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::uint8_t kBlank = ' ';

bool onScreen(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

std::string_view blanksTrimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Colour settings are a few characters long; a plain loop compares them
// quicker than a call to memcmp, and this runs on every write.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A colour name such as "BG" or "GR+": the letters N B G BG R RB GR W in any
// order, '+' for high intensity, '*' ignored. Read without building a copy:
// every setColor of a new setting comes through here.
struct ColourName {
    int value = 0;
    bool anyLetter = false;
    bool unknownLetter = false;
    bool bright = false;
};

// The colour bits of one letter; -1 for a character that is no colour letter.
int colourBits(char c) {
    switch (c) {
        case 'N':
        case 'n':
            return 0;
        case 'B':
        case 'b':
            return 1;
        case 'G':
        case 'g':
            return 2;
        case 'R':
        case 'r':
            return 4;
        case 'W':
        case 'w':
            return 7;
        default:
            return -1;
    }
}

ColourName readColour(std::string_view name) {
    ColourName colour;
    for (char c : name) {
        if (c == '+') {
            colour.bright = true;
        } else if (c != '*') {
            const int bits = colourBits(c);
            if (bits < 0) {
                colour.unknownLetter = true;
            } else {
                colour.value |= bits;
                colour.anyLetter = true;
            }
        }
    }
    return colour;
}

int colourOr(const ColourName& colour, int fallback) {
    return colour.anyLetter && !colour.unknownLetter ? colour.value : fallback;
}

// The first cell of a row on the screen.
Cell* rowAt(Console& con, int row) {
    return con.cells.data() + static_cast<std::ptrdiff_t>(row) * kScreenCols;
}

// `N` cells of `text` in one attribute, built in a form that the compiler
// turns into vector stores.
template <std::size_t N>
void putBlock(Cell* out, const char* text, std::uint8_t attr) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1,
                  "a cell is its character byte, then its attribute byte");
    std::uint8_t block[2 * N];
    for (std::size_t j = 0; j < N; ++j) {
        block[2 * j] = static_cast<std::uint8_t>(text[j]);
        block[2 * j + 1] = attr;
    }
    std::memcpy(out, block, sizeof block);
}

// `count` cells of `text` in one attribute, sixteen at a time where it can.
void putCells(Cell* out, const char* text, std::size_t count, std::uint8_t attr) {
    for (; count >= 16; count -= 16, out += 16, text += 16) putBlock<16>(out, text, attr);
    if (count >= 8) {
        putBlock<8>(out, text, attr);
        count -= 8, out += 8, text += 8;
    }
    if (count >= 4) {
        putBlock<4>(out, text, attr);
        count -= 4, out += 4, text += 4;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
}

}  // namespace

Cell& cellAt(Console& con, int row, int col) {
    if (!onScreen(row, col)) throw std::out_of_range("cell outside the screen");
    return con.cells[static_cast<std::size_t>(row * kScreenCols + col)];
}

const Cell& cellAt(const Console& con, int row, int col) {
    if (!onScreen(row, col)) throw std::out_of_range("cell outside the screen");
    return con.cells[static_cast<std::size_t>(row * kScreenCols + col)];
}

int lastRow(const Console&) {
    return kScreenRows - 1;
}
int lastCol(const Console&) {
    return kScreenCols - 1;
}

std::uint8_t attributeOf(std::string_view colorSetting) {
    std::string_view pair = colorSetting.substr(0, colorSetting.find(','));
    pair = blanksTrimmed(pair);
    if (pair.empty()) return 0x07;
    std::string_view fore = pair;
    std::string_view back;
    if (auto slash = pair.find('/'); slash != std::string_view::npos) {
        fore = pair.substr(0, slash);
        back = pair.substr(slash + 1);
    }
    const ColourName foreground = readColour(blanksTrimmed(fore));
    // A '+' of the background does not brighten anything.
    const int bg = colourOr(readColour(blanksTrimmed(back)), 0);
    int fg = colourOr(foreground, 7);
    if (foreground.bright) fg += 8;
    return static_cast<std::uint8_t>((bg & 0x07) << 4 | (fg & 0x0F));
}

void setColor(Console& con, std::string_view colorSetting) {
    // Parsed only when it differs from the setting last parsed; assign keeps
    // the strings' buffers, so switching between settings allocates nothing.
    if (!sameText(colorSetting, con.attributeSetting)) {
        con.attribute = attributeOf(colorSetting);
        con.attributeSetting.assign(colorSetting);
    }
    if (!sameText(colorSetting, con.colorSetting)) con.colorSetting.assign(colorSetting);
}

std::uint8_t currentAttribute(const Console& con) {
    // A setting assigned to the field directly is parsed here instead.
    return sameText(con.colorSetting, con.attributeSetting) ? con.attribute
                                                            : attributeOf(con.colorSetting);
}

void clearScreen(Console& con) {
    if (con.keepsCells) con.cells.fill(Cell{kBlank, currentAttribute(con)});
    moveCursor(con, 0, 0);
}

void moveCursor(Console& con, int row, int col) {
    con.cursorRow = row;
    con.cursorCol = col;
}

void writeAt(Console& con, int row, int col, std::string_view text) {
    writeAttributed(con, row, col, text, currentAttribute(con));
}

void writeAttributed(Console& con, int row, int col, std::string_view text, std::uint8_t attr) {
    const std::int64_t end = std::int64_t{col} + static_cast<std::int64_t>(text.size());
    const std::int64_t first = std::max<std::int64_t>(col, 0);
    const std::int64_t last = std::min<std::int64_t>(end, kScreenCols);
    if (con.keepsCells && row >= 0 && row < kScreenRows && first < last) {
        putCells(rowAt(con, row) + first, text.data() + (first - col),
                 static_cast<std::size_t>(last - first), attr);
    }
    // The hardware cursor cannot stand beyond the last column.
    moveCursor(con, row, static_cast<int>(std::min<std::int64_t>(end, kScreenCols - 1)));
}

void fillBlank(Console& con, int top, int left, int bottom, int right) {
    if (!con.keepsCells) return;
    const Cell blank{kBlank, currentAttribute(con)};
    const int first = std::max(left, 0);
    const int last = std::min(right, kScreenCols - 1);
    if (first > last) return;
    for (int r = std::max(top, 0); r <= std::min(bottom, kScreenRows - 1); ++r) {
        std::fill(rowAt(con, r) + first, rowAt(con, r) + last + 1, blank);
    }
}

void scrollUp(Console& con, int top, int left, int bottom, int right) {
    if (!con.keepsCells) return;
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenCols - 1);
    if (top > bottom || left > right) return;
    for (int r = top; r < bottom; ++r) {
        std::copy(rowAt(con, r + 1) + left, rowAt(con, r + 1) + right + 1, rowAt(con, r) + left);
    }
    fillBlank(con, bottom, left, bottom, right);
}

void drawFrame(Console& con, int top, int left, int bottom, int right, std::string_view frame) {
    if (!con.keepsCells) return;
    const std::uint8_t attr = currentAttribute(con);
    auto part = [&](std::size_t i) {
        return i < frame.size() ? static_cast<std::uint8_t>(frame[i]) : kBlank;
    };
    auto put = [&](int r, int c, std::uint8_t ch) {
        if (onScreen(r, c)) cellAt(con, r, c) = Cell{ch, attr};
    };
    for (int c = left + 1; c < right; ++c) {
        put(top, c, part(1));
        put(bottom, c, part(5));
    }
    for (int r = top + 1; r < bottom; ++r) {
        put(r, right, part(3));
        put(r, left, part(7));
    }
    put(top, left, part(0));
    put(top, right, part(2));
    put(bottom, right, part(4));
    put(bottom, left, part(6));
}

std::string saveArea(const Console& con, int top, int left, int bottom, int right) {
    std::string area;
    if (!con.keepsCells || top > bottom || left > right) return area;
    area.reserve(static_cast<std::size_t>((bottom - top + 1) * (right - left + 1) * 2));
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            // Cells off the screen keep their place in the area so that sizes stay regular.
            const Cell cell = onScreen(r, c) ? cellAt(con, r, c) : Cell{};
            area += static_cast<char>(cell.ch);
            area += static_cast<char>(cell.attr);
        }
    }
    return area;
}

void restoreArea(Console& con, int top, int left, int bottom, int right, std::string_view area) {
    if (!con.keepsCells) return;
    std::size_t at = 0;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            if (at + 2 > area.size()) return;
            if (onScreen(r, c)) {
                cellAt(con, r, c) = Cell{static_cast<std::uint8_t>(area[at]),
                                         static_cast<std::uint8_t>(area[at + 1])};
            }
            at += 2;
        }
    }
}

void plainLine(Console& con, std::string_view cp437Line) {
    if (con.plainMode && con.plainLine) con.plainLine(cp437Line);
}

}  // namespace platform
