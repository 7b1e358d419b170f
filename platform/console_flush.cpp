#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace platform {
namespace {

double flushSeconds(const Console& con) {
    return con.flushClock ? con.flushClock() : systemMonotonicSeconds();
}

constexpr std::string_view kClearScreen = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// A resized terminal has reflowed or cleared what it showed, and a shell
// wrote over it while the run was stopped: drawn afresh, or left for plain
// lines when the screen no longer fits.
void answerResize(Console& con) {
    writeToStandardOutput(kClearScreen);
    con.drawnValid = false;
    if (screenFits(terminalSize())) return;
    writeToStandardOutput(kShowCursor);
    con.plainMode = true;
    con.leftTerminal = true;
}

}  // namespace

std::string takeFlushBytes(Console& con, double nowSeconds, bool force) {
    if (con.plainMode) return {};
    const bool throttled =
        con.lastFlushSeconds >= 0 && nowSeconds - con.lastFlushSeconds < kMinFlushIntervalSeconds;
    if (throttled && !force) return {};
    const bool changed = !con.drawnValid || con.drawn != con.cells;
    if (!changed && !force) return {};
    const std::span<const Cell> previous =
        con.drawnValid ? std::span<const Cell>(con.drawn) : std::span<const Cell>();
    std::string bytes =
        renderScreen(previous, con.cells, kScreenCols, CursorPosition{con.cursorRow, con.cursorCol},
                     !con.colorDisplay);
    con.drawn = con.cells;
    con.drawnValid = true;
    con.lastFlushSeconds = nowSeconds;
    return bytes;
}

void drawPending(Console& con) {
    if (!con.pendingDraw) return;
    // Taken out first: the drawing may flush.
    const std::function<void()> draw = std::exchange(con.pendingDraw, nullptr);
    draw();
}

bool flushDue(const Console& con) {
    if (con.plainMode) return false;
    return con.lastFlushSeconds < 0 ||
           flushSeconds(con) - con.lastFlushSeconds >= kMinFlushIntervalSeconds;
}

void flush(Console& con, bool force) {
    drawPending(con);
    if (con.plainMode || terminalSuspended()) return;
    // Both take their news, so a resize while stopped is answered once.
    const bool resized = takeResize();
    const bool resumed = takeResume();
    if (resized || resumed) {
        answerResize(con);
        if (con.plainMode) return;
        force = true;
    }
    const std::string bytes = takeFlushBytes(con, flushSeconds(con), force);
    if (con.terminalWrite) {
        if (!bytes.empty()) con.terminalWrite(bytes);
        return;
    }
    writeToStandardOutput(bytes);
}

}  // namespace platform
