#include "platform/console.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::uint8_t kBlank = ' ';

bool onScreen(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Colour letters: N B G BG R RB GR W; the order of the letters does not count.
std::optional<int> colourNumber(std::string_view name) {
    int value = 0;
    bool any = false;
    for (char c : name) {
        switch (c) {
            case 'N':
            case 'n':
                any = true;
                break;
            case 'B':
            case 'b':
                value |= 1;
                any = true;
                break;
            case 'G':
            case 'g':
                value |= 2;
                any = true;
                break;
            case 'R':
            case 'r':
                value |= 4;
                any = true;
                break;
            case 'W':
            case 'w':
                value |= 7;
                any = true;
                break;
            default:
                return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    return value;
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
    pair = trimBlanks(pair);
    if (pair.empty()) return 0x07;
    std::string_view fore = pair;
    std::string_view back;
    if (auto slash = pair.find('/'); slash != std::string_view::npos) {
        fore = pair.substr(0, slash);
        back = pair.substr(slash + 1);
    }
    bool bright = false;
    std::string fgName;
    for (char c : trimBlanks(fore)) {
        if (c == '+')
            bright = true;
        else if (c != '*')
            fgName += c;
    }
    std::string bgName;
    for (char c : trimBlanks(back)) {
        if (c != '+' && c != '*') bgName += c;
    }
    int fg = colourNumber(fgName).value_or(7);
    int bg = bgName.empty() ? 0 : colourNumber(bgName).value_or(0);
    if (bright) fg += 8;
    return static_cast<std::uint8_t>((bg & 0x07) << 4 | (fg & 0x0F));
}

void setColor(Console& con, std::string_view colorSetting) {
    con.colorSetting = std::string(colorSetting);
}

std::uint8_t currentAttribute(const Console& con) {
    return attributeOf(con.colorSetting);
}

void clearScreen(Console& con) {
    const Cell blank{kBlank, currentAttribute(con)};
    con.cells.fill(blank);
    moveCursor(con, 0, 0);
}

void moveCursor(Console& con, int row, int col) {
    con.cursorRow = row;
    con.cursorCol = col;
}

void writeAt(Console& con, int row, int col, std::string_view text) {
    const std::uint8_t attr = currentAttribute(con);
    if (row >= 0 && row < kScreenRows) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int c = col + static_cast<int>(i);
            if (c >= kScreenCols) break;
            if (c < 0) continue;
            cellAt(con, row, c) = Cell{static_cast<std::uint8_t>(text[i]), attr};
        }
    }
    // The hardware cursor cannot stand beyond the last column.
    moveCursor(con, row, std::min(col + static_cast<int>(text.size()), kScreenCols - 1));
}

void fillBlank(Console& con, int top, int left, int bottom, int right) {
    const Cell blank{kBlank, currentAttribute(con)};
    for (int r = std::max(top, 0); r <= std::min(bottom, kScreenRows - 1); ++r) {
        for (int c = std::max(left, 0); c <= std::min(right, kScreenCols - 1); ++c) {
            cellAt(con, r, c) = blank;
        }
    }
}

void scrollUp(Console& con, int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenCols - 1);
    if (top > bottom || left > right) return;
    for (int r = top; r < bottom; ++r) {
        for (int c = left; c <= right; ++c) cellAt(con, r, c) = cellAt(con, r + 1, c);
    }
    fillBlank(con, bottom, left, bottom, right);
}

void drawFrame(Console& con, int top, int left, int bottom, int right, std::string_view frame) {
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
    if (top > bottom || left > right) return area;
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
