#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/renderer.h"

namespace platform {
namespace {

// A terminal that went away (hang-up) cannot be drawn on; the run goes on.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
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
    std::string bytes = renderScreen(previous, con.cells, kScreenCols,
                                     CursorPosition{con.cursorRow, con.cursorCol});
    con.drawn = con.cells;
    con.drawnValid = true;
    con.lastFlushSeconds = nowSeconds;
    return bytes;
}

void flush(Console& con, bool force) {
    if (con.plainMode) return;
    writeAll(STDOUT_FILENO, takeFlushBytes(con, systemMonotonicSeconds(), force));
}

}  // namespace platform
