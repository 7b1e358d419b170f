#pragma once
// An in-memory text screen of 25 x 80 cells (code page 437 character and PC
// attribute), drawn on a terminal by the renderer, or kept silently in plain
// mode, where status lines go to standard output as lines of text.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Console {
    std::array<Cell, kScreenRows * kScreenCols> cells{};
    int cursorRow = 0;
    int cursorCol = 0;
    bool cursorVisible = true;
    int cursorShape = 1;
    std::string colorSetting = "W/N,N/W,,,W/N";  // the current colour setting
    // The attribute of `attributeSetting`, kept by setColor so that drawing
    // need not parse the setting again; used only while `colorSetting` holds
    // that same text.
    std::string attributeSetting = "W/N,N/W,,,W/N";
    std::uint8_t attribute = 0x07;
    // False for a monochrome display: the mono looks, and no colour sequences.
    bool colorDisplay = true;
    // Plain mode: no drawing; `plainLine` receives each line meant for the user.
    bool plainMode = true;
    std::function<void(std::string_view cp437Line)> plainLine;
    // False for a run that is plain from its start and so never draws: the
    // drawing calls then keep only the cursor and the colour, no cells.
    bool keepsCells = true;
    // Terminal mode: what the terminal shows now, and when it was last flushed.
    std::array<Cell, kScreenRows * kScreenCols> drawn{};
    bool drawnValid = false;
    double lastFlushSeconds = -1;
    // Drawing put off while nobody could see it; the next flush does it first.
    std::function<void()> pendingDraw;
    // Tests: the clock of the flushes and the receiver of their bytes, in
    // place of the monotonic clock and standard output.
    std::function<double()> flushClock;
    std::function<void(std::string_view bytes)> terminalWrite;
    // The terminal became too small during the run: plain mode from then on.
    bool leftTerminal = false;
};

Cell& cellAt(Console& con, int row, int col);
const Cell& cellAt(const Console& con, int row, int col);
int lastRow(const Console& con);
int lastCol(const Console& con);

// Attribute of the standard (first) pair of a colour setting such as "GR+/B,BG/G".
std::uint8_t attributeOf(std::string_view colorSetting);
void setColor(Console& con, std::string_view colorSetting);
std::uint8_t currentAttribute(const Console& con);

void clearScreen(Console& con);
void moveCursor(Console& con, int row, int col);
// Writes at the given row and column, in the current colour;
// the cursor ends behind the text. Text beyond the last column is dropped.
void writeAt(Console& con, int row, int col, std::string_view text);
// As writeAt, in `attr` instead of the current colour's attribute.
void writeAttributed(Console& con, int row, int col, std::string_view text, std::uint8_t attr);
void fillBlank(Console& con, int top, int left, int bottom, int right);
void scrollUp(Console& con, int top, int left, int bottom, int right);
// Eight characters: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left. The interior is left as it is.
void drawFrame(Console& con, int top, int left, int bottom, int right, std::string_view frame);
// Two bytes a cell, character then attribute, left to right, top to bottom;
// empty on a console that keeps no cells.
std::string saveArea(const Console& con, int top, int left, int bottom, int right);
void restoreArea(Console& con, int top, int left, int bottom, int right, std::string_view area);

// A line for the user in plain mode (status line, help text); ignored on a terminal.
void plainLine(Console& con, std::string_view cp437Line);

// Terminal mode: sends what changed, at most every 20 ms unless `force`.
// A pending drawing is done first, in plain mode too.
void flush(Console& con, bool force = false);
// Whether a flush that is not forced would send anything now: never in plain
// mode, nor within 20 ms of the last one. What it says holds only until the
// clock moves on.
bool flushDue(const Console& con);
// Does the pending drawing, if any.
void drawPending(Console& con);

}  // namespace platform
