// What the terminal's type and size mean for the screen, whatever the system.

#include "platform/terminal.h"

#include <optional>
#include <string_view>

namespace platform {
namespace {

// Families of terminals that understand the ANSI sequences the renderer sends.
constexpr std::string_view kAnsiFamilies[] = {
    "xterm", "screen", "tmux",   "linux",   "vt100", "vt102",     "vt220",   "vt320",
    "rxvt",  "ansi",   "putty",  "konsole", "gnome", "alacritty", "kitty",   "foot",
    "st",    "eterm",  "cygwin", "wezterm", "iterm", "mlterm",    "contour", "ms-terminal"};

bool knownFamily(std::string_view term) {
    const std::string_view family = term.substr(0, term.find('-'));
    for (std::string_view known : kAnsiFamilies) {
        if (family == known) return true;
    }
    return false;
}

}  // namespace

bool screenFits(std::optional<TerminalSize> size) {
    return !size || (size->cols >= 80 && size->rows >= 25);
}

bool terminalTypeDraws(std::optional<std::string_view> term) {
    if (!term || term->empty() || *term == "dumb") return false;
    return knownFamily(*term) || systemDescribesTerminal(*term);
}

}  // namespace platform
