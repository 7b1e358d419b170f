/*
 * Draws the banner and the help text. IDENTIFY clears the screen and writes four framed rows at
 * its top; USAGE opens a window from row 4 down, feeds it the help lines one by one and removes it
 * at the end. Both draw through run.console, and USAGE pauses for a key only where that console is
 * not in plain mode.
 */
#include "run/banner.h"

#include <algorithm>
#include <optional>
#include <string>

#include "mailer/mailer_kinds.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "run/run.h"
#include "run/run_settings.h"
#include "status/status_level.h"
#include "status/windows.h"

namespace {

// An 80-column row less a border and a blank on each side: 80 - 4 = 76.
constexpr int kBannerText = 76;
constexpr int kHelpPageLines = 19;
constexpr std::string_view kPressAnyKey = "Press any key to continue.";

std::string framedRow(std::string_view text) {
    std::string row = "\xB3 ";
    row += text.substr(0, kBannerText);
    // The min keeps the unsigned subtraction from wrapping: a text of 80 characters was cut to 76
    // above and gets 0 blanks here, one of 70 gets 6.
    row.append(kBannerText - std::min<std::size_t>(text.size(), kBannerText), ' ');
    row += " \xB3";
    return row;
}

void waitForKey(Run& run) {
    // Flushed before the wait, so that the prompt is not still buffered while the program waits
    // for its answer.
    platform::flush(run.console, true);
    platform::waitKey(run.keys, run.clock, std::nullopt);
}

}  // namespace

std::array<std::string, 4> bannerRows() {
    const std::string title = std::string(kProgramName) + " V" + std::string(kVersion) +
                              ", Concord last caller to mailer inbound history converter";
    return {
        "\xD5" + std::string(78, '\xCD') + "\xB8",
        framedRow(title),
        framedRow("Freeware for Concord BBS nodes. Written 1997 by the Relaydex authors."),
        "\xD4" + std::string(78, '\xCD') + "\xBE",
    };
}

void IDENTIFY(Run& run) {
    platform::Console& con = run.console;
    platform::clearScreen(con);
    platform::moveCursor(con, 0, 0);
    // A copy, taken before setColor can change the setting, so that the caller's colour can be put
    // back after the banner.
    const std::string previous = con.colorSetting;
    if (run.screen.colorScreen) platform::setColor(con, "B/W");
    const std::array<std::string, 4> rows = bannerRows();
    for (int row = 0; row < 4; ++row) platform::writeAt(con, row, 0, rows[row]);
    if (run.screen.colorScreen) platform::setColor(con, previous);
    platform::moveCursor(con, 4, 0);
}

// The array size must follow the text: a line too many does not compile, one too few leaves an
// empty string at the end. The mailer and level choices come from their own functions, so they are
// not spelled out here a second time.
std::array<std::string, 18> helpLines() {
    return {
        "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]",
        "                [/L<Log-Level>] [/D<Display-Level>] [/NOWAIT]",
        "                [/TYPE:" + mailerSwitchChoices() + "[:<MaxEntries>]] [/TEXT1:<Text>]",
        "                [/TEXT2:<Text>]",
        "",
        "       /C<Concord>:         Path to Concord's system path",
        "       /M<Mailer>:          Path to your mailer's system path/export file",
        "       /T<Task>:            Task number",
        "       /F<Log-Name>:        Name of logfile",
        "       /L<Log-Level>:       " + levelChoices(),
        "       /D<Display-Level>:   " + levelChoices(),
        "       /NOWAIT:             Relaydex will not wait after completion",
        "       /TYPE:" + mailerSwitchChoices() + ": Type of your mailer; default is Auto-Detect",
        "             MaxEntries:    Max number of entries in ASCII lastcaller file",
        "       /SHH:                Always enter call to history of mailer-line 1",
        "       /TEXT1:<Text>:       Use this text as lastcaller text [SysOp]",
        "       /TEXT2:<Text>:       Use this text as lastcaller text [Location]",
        "",
    };
}

void USAGE(Run& run) {
    platform::Console& con = run.console;
    const int handle =
        ADDWINDOW(con, run.windows, 0, 4, 79, 24, run.screen.colorScreen, "Usage of Relaydex");
    const std::array<std::string, 18> lines = helpLines();
    // 18 lines / 19 is 0 in whole numbers, plus 1 gives one page.
    const int pages = static_cast<int>(lines.size()) / kHelpPageLines + 1;
    WINDOWTITL(con, run.windows, handle, "Usage of Relaydex", "Page 1 of " + std::to_string(pages));
    // Nobody reads a plain run's screen or answers its prompts: the lines go
    // to standard output and the program does not wait.
    const bool prompts = !con.plainMode;
    int sincePause = 0;
    for (std::string_view line : lines) {
        OUTTEXT(con, run.windows, handle, line, 0);
        platform::plainLine(con, line);
        if (++sincePause == kHelpPageLines && prompts) {
            OUTTEXT(con, run.windows, handle, kPressAnyKey, 0);
            waitForKey(run);
            LINEUP(run.windows, handle);
            sincePause = 0;
        }
    }
    // This prompt does not depend on the line count: without it the window would be removed as
    // soon as its last line was written.
    if (prompts) {
        OUTTEXT(con, run.windows, handle, kPressAnyKey, 0);
        waitForKey(run);
    }
    RMVWINDOW(con, run.windows, handle);
}
