#include "status/progress.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/console.h"
#include "run/run.h"
#include "status/windows.h"

namespace {

constexpr std::string_view kBarPrefix = "Lookup progress: ";
constexpr int kBarCells = 30;
constexpr char kFullBlock = '\xDB';
constexpr char kShadedBlock = '\xB1';

// Half a percent rounds up. Outside 0..total the bar is clamped so that it
// never grows past its 30 cells; the numbers are shown as they are.
std::int64_t percentOf(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 0;
    return (done * 200 + total) / (total * 2);
}

int fullCells(std::int64_t done, std::int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(done * kBarCells / total, kBarCells));
}

// As numberText does it (trimmed, asterisks when too wide), without temporaries:
// this runs every fifty index entries.
void appendNumber(std::string& text, std::int64_t number, int width) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length > static_cast<std::size_t>(width)) {
        text.append(static_cast<std::size_t>(width), '*');
    } else {
        text.append(digits, length);
    }
}

}  // namespace

int CRPROGRESS(Run& run, std::string_view title) {
    int handle =
        ADDWINDOW(run.console, run.windows, 15, 12, 65, 14, run.process.colorScreen, title);
    platform::flush(run.console);
    return handle;
}

void DISPPROGRE(Run& run, int handle, std::string_view title, std::int64_t done,
                std::int64_t total) {
    std::string subtitle = "Done: ";
    subtitle.reserve(32);
    appendNumber(subtitle, done, 7);
    subtitle += '/';
    appendNumber(subtitle, total, 7);
    subtitle += " (";
    appendNumber(subtitle, percentOf(done, total), 3);
    subtitle += "%)";
    WINDOWTITL(run.console, run.windows, handle, title, subtitle);

    int full = fullCells(done, total);
    std::string bar;
    bar.reserve(kBarPrefix.size() + kBarCells);
    bar += kBarPrefix;
    bar.append(static_cast<std::size_t>(full), kFullBlock);
    bar.append(static_cast<std::size_t>(kBarCells - full), kShadedBlock);

    // Left current on purpose: the window's text colour stays for the next bar.
    if (run.process.colorScreen) COLOR(run.console, "BG", true);
    OUTTEXT(run.console, run.windows, handle, bar, 0);
    LINEUP(run.windows, handle);
    platform::flush(run.console);
}
