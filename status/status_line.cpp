#include "status/status_line.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "codecs/timestamps.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "status/hints.h"
#include "status/program_exit.h"
#include "status/program_identity.h"
#include "status/status_context.h"
#include "status/status_level.h"
#include "status/windows.h"

namespace {

void setStatusColor(StatusContext& run, std::string_view line) {
    if (!run.screen.colorScreen) return;
    if (const std::optional<StatusLevel> level = levelOfLine(line)) {
        platform::setColor(run.console, kindOf(*level).color);
    } else if (!run.screen.savedColor.empty()) {
        // Before start-up has saved it there is no colour to go back to.
        platform::setColor(run.console, run.screen.savedColor);
    }
}

std::string clockText(double secondsOfDay) {
    const auto seconds = secondsOfDay < 0 ? 0 : static_cast<std::uint64_t>(secondsOfDay);
    return SECS2STR(seconds % 86400);
}

std::string runHeader(const Date& date) {
    char text[96];
    std::snprintf(text, sizeof text, "\r\n----------  %s %2d %s %02d, %s V%s (%s)\r\n",
                  std::string(dayNames[dayOfWeek(date) - 1]).c_str(), date.day,
                  std::string(monthNames[date.month - 1]).c_str(), date.year % 100,
                  std::string(kProgramName).c_str(), std::string(kVersion).c_str(),
                  std::string(kCompDate).c_str());
    return text;
}

// The name is emptied before the message so that reporting it cannot reach the log again;
// the closing steps close a log that is open.
[[noreturn]] void failLog(StatusContext& run, std::string_view message, bool driveHint = false) {
    const std::string name = run.log.fileName;
    run.log.fileName.clear();
    STDOUT(run, message);
    if (driveHint) hintUnmappedDrive(run, name);
    FILEIOERRO(run);
}

// Appended to, so that runs of other lines sharing the log lose no line;
// a terminal or /dev/null does as well, but nothing that could block.
void openLog(StatusContext& run, const Date& today) {
    const std::string& name = run.log.fileName;
    if (platform::fileExists(run.names, name)) {
        const platform::NativeHandle handle =
            platform::openFile(run.names, name, platform::Access::Write,
                               platform::Share::Compatibility, /*append=*/true,
                               /*anyKind=*/true);
        if (!platform::isValid(handle))
            failLog(run, "! Unable to open Relaydex's log file, exiting...");
        run.log.logHandle = handle;
        run.log.logHeaderDate = previousDay(today);
    } else {
        const platform::NativeHandle handle =
            platform::openAppending(run.names, name, /*anyKind=*/true);
        if (!platform::isValid(handle))
            failLog(run, "! Unable to create Relaydex's log file, exiting...", true);
        run.log.logHandle = handle;
    }
    run.log.logOpen = true;
}

// Caller data may hold ESC and the like, which would act on whoever views the log.
void appendPrintable(std::string& text, std::string_view line) {
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '.' : c;
    }
}

void writeLog(StatusContext& run, std::string_view line) {
    const platform::LocalTime now = run.clock.now();
    const Date today{now.year, now.month, now.day};
    if (!run.log.logOpen) openLog(run, today);

    std::string text;
    if (run.log.logHeaderDate != today) {
        text += runHeader(today);
        run.log.logHeaderDate = today;
    }
    if (passesLogLevel(line, run.levels.logLevel)) {
        text += line.front();
        text += ' ';
        text += clockText(now.secondsOfDay);
        text += ' ';
        appendPrintable(text, line.substr(1));
        text += "\r\n";
    }
    if (text.empty()) return;
    // A log on a terminal or FIFO that takes nothing in time fails as a full
    // disk does; a signal that cut the wait short stops the run as such.
    if (platform::writeWithin(run.io, run.log.logHandle, text) < text.size()) {
        CHECKABORT(run);
        failLog(run, "! Error writing to Relaydex's log file, exiting...");
    }
}

}  // namespace

bool passesDisplayLevel(std::string_view line, StatusLevel level) {
    if (level == StatusLevel::None) return false;
    const std::optional<StatusLevel> lineLevel = levelOfLine(line);
    return !lineLevel || level <= *lineLevel;
}

bool passesLogLevel(std::string_view line, StatusLevel level) {
    if (level == StatusLevel::None) return false;
    const std::optional<StatusLevel> lineLevel = levelOfLine(line);
    return lineLevel && level <= *lineLevel;
}

void CHECKABORT(StatusContext& run) {
    std::optional<int> key = platform::lookKey(run.keys, run.clock);
    if (!key || (*key != platform::kKeyCtrlC && *key != platform::kKeyAltC)) return;
    if (run.abortInProgress) return;
    run.abortInProgress = true;
    platform::emptyKeys(run.keys, run.clock);
    ABORT(run);
}

void ABORT(StatusContext& run) {
    // The closing lines must not wait for a reader that stopped taking them.
    platform::stopOutputWaits();
    STDOUT(run, "! Ctrl-Break detected, aborting...");
    FILEIOERRO(run);
}

void STDOUT(StatusContext& run, std::string_view line) {
    CHECKABORT(run);
    if (passesDisplayLevel(line, run.levels.displayLevel)) {
        setStatusColor(run, line);
        if (run.screen.statusWindow) {
            OUTTEXT(run.console, run.windows, *run.screen.statusWindow, line, 2);
        }
        platform::plainLine(run.console, line);
        platform::flush(run.console);
    }
    if (!run.log.fileName.empty()) writeLog(run, line);
    if (run.onStatusLine) run.onStatusLine(line);
}
