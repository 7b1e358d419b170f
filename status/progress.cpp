#include "status/progress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/decimal_text.h"
#include "status/status_context.h"
#include "status/windows.h"

namespace {

constexpr std::string_view kBarPrefix = "Lookup progress: ";
constexpr int kBarCells = 30;
constexpr char kFullBlock = '\xDB';
constexpr char kShadedBlock = '\xB1';

// Thirty full blocks, then thirty shaded ones: a bar of F full cells is the
// thirty characters from 30 - F on, copied in one piece of fixed size.
constexpr std::array<char, 2 * kBarCells> kBlocks = [] {
    std::array<char, 2 * kBarCells> blocks{};
    for (int i = 0; i < kBarCells; ++i) {
        blocks[static_cast<std::size_t>(i)] = kFullBlock;
        blocks[static_cast<std::size_t>(i + kBarCells)] = kShadedBlock;
    }
    return blocks;
}();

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

char* appendText(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

void drawProgress(StatusContext& run, int handle, std::string_view title, std::int64_t done,
                  std::int64_t total) {
    // "Done: " 7 digits "/" 7 digits " (" 3 digits "%)": 28 characters at most.
    std::array<char, 32> subtitle;
    char* end = appendText(subtitle.data(), "Done: ");
    end = platform::appendNumber(end, done, 7);
    end = appendText(end, "/");
    end = platform::appendNumber(end, total, 7);
    end = appendText(end, " (");
    end = platform::appendNumber(end, percentOf(done, total), 3);
    end = appendText(end, "%)");
    WINDOWTITL(run.console, run.windows, handle, title,
               std::string_view(subtitle.data(), static_cast<std::size_t>(end - subtitle.data())));

    const int full = fullCells(done, total);
    std::array<char, kBarPrefix.size() + kBarCells> bar;
    end = appendText(bar.data(), kBarPrefix);
    std::copy_n(kBlocks.begin() + (kBarCells - full), kBarCells, end);

    // Left current on purpose: the window's text colour stays for the next bar.
    if (run.screen.colorScreen) COLOR(run.console, "BG", true);
    OUTTEXT(run.console, run.windows, handle, std::string_view(bar.data(), bar.size()), 0);
    LINEUP(run.windows, handle);
}

}  // namespace

int CRPROGRESS(StatusContext& run, std::string_view title) {
    int handle = ADDWINDOW(run.console, run.windows, 15, 12, 65, 14, run.screen.colorScreen, title);
    platform::flush(run.console);
    return handle;
}

void DISPPROGRE(StatusContext& run, int handle, std::string_view title, std::int64_t done,
                std::int64_t total) {
    drawProgress(run, handle, title, done, total);
    platform::flush(run.console);
}

void showProgress(StatusContext& run, int handle, std::string_view title, std::int64_t done,
                  std::int64_t total) {
    if (platform::flushDue(run.console)) {
        run.console.pendingDraw = nullptr;
        DISPPROGRE(run, handle, title, done, total);
        return;
    }
    run.pendingProgress = PendingProgress{handle, title, done, total};
    if (!run.console.pendingDraw) {
        run.console.pendingDraw = [&run] {
            const PendingProgress& pending = run.pendingProgress;
            drawProgress(run, pending.handle, pending.title, pending.done, pending.total);
        };
    }
}

void settleProgress(StatusContext& run) {
    platform::drawPending(run.console);
}
