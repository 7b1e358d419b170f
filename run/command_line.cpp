/*
 * Turns the arguments of a run into its settings. readCommandLine hands each argument that is
 * present to readArgument, which picks the switch and stores its value in run.settings, run.log or
 * run.levels. True means an error: an unknown parameter or mailer type, or a maximum of entries
 * below 1. A bad task number or level is reported too, but the run goes on without it.
 */
#include "run/command_line.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "codecs/text.h"
#include "mailer/mailer_kinds.h"
#include "run/run.h"
#include "status/status_level.h"
#include "status/status_line.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Switch values are typed by hand; an absurd number must not overflow.
int wholePart(double value) {
    // Tested while still a double, since converting a value outside the range of int is undefined.
    // Inside it the fraction is dropped: 2.9 becomes 2.
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483647.0) return -2147483647;
    return static_cast<int>(value);
}

// Underscores stand for blanks, so a text of several words can be typed as one argument. Trimming
// comes last and thus sees the replaced ones as well.
std::string userText(std::string_view typed) {
    std::string text(typed);
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return trimBlanks(text);
}

bool readMailerType(Run& run, std::string_view upperArgument) {
    const std::string type = trimBlanks(upperArgument.substr(6));
    const std::optional<MailerKind> kind = mailerKindOfSwitch(type);
    if (!kind) {
        STDOUT(run, "! Unknown mailer-type: " + type);
        return true;
    }
    run.settings.mailerType = kind->type;
    const std::size_t colon = type.find(':');
    // After "/TYPE:" is cut off, a switch ending in ":50" still has its colon here, and 50 is read
    // from behind it. Without a colon asciiMaxEntries keeps its value.
    if (kind->takesMaxEntries && colon != std::string::npos) {
        const double maximum = readNumber(std::string_view(type).substr(colon + 1));
        run.settings.asciiMaxEntries = wholePart(maximum);
        if (maximum < 1) {
            STDOUT(run, "! Invalid number of maximal entries for ASCII export: " +
                            std::to_string(std::llround(maximum)));
            return true;
        }
    }
    return false;
}

void readTask(Run& run, std::string_view argument) {
    const int task = wholePart(readNumber(argument.substr(2)));
    // A number out of range, such as 300, also clears a task number set earlier.
    if (task < 0 || task > 255) {
        run.settings.taskNumber.reset();
        STDOUT(run, "? Incorrect tasknumber " + std::string(argument));
        return;
    }
    run.settings.taskNumber = task;
    run.settings.taskExplicit = true;
}

// `/L` or `/D` and the number of a level; an invalid one gives way to the
// default before it is reported, since the level may filter the report itself.
void readLevel(Run& run, StatusLevel& level, StatusLevel fallback, std::string_view name,
               std::string_view argument) {
    if (const std::optional<StatusLevel> typed = levelNumbered(readNumber(argument.substr(2)))) {
        level = *typed;
        return;
    }
    level = fallback;
    STDOUT(run, "! Incorrect " + std::string(name) + " " + std::string(argument));
}

}  // namespace

bool readArgument(Run& run, std::string_view argument) {
    RunSettings& settings = run.settings;
    const std::string upper = upperAscii(argument);
    // The min is needed for an argument shorter than two characters: substr throws when it starts
    // beyond the end.
    const std::string_view rest =
        std::string_view(upper).substr(std::min<std::size_t>(2, upper.size()));

    // The order matters: "/TYPE:" and the "/TEXT" switches must be tested before "/T", which would
    // otherwise take them as task numbers. Paths and the log name come from the upper-cased copy,
    // the user texts from the argument as typed.
    if (upper == "/NOWAIT") {
        settings.noWait = true;
    } else if (upper == "/SHH") {
        settings.lineOneHistory = true;
    } else if (startsWith(upper, "/TYPE:")) {
        return readMailerType(run, upper);
    } else if (startsWith(upper, "/TEXT1:")) {
        settings.userText1 = userText(argument.substr(7));
    } else if (startsWith(upper, "/TEXT2:")) {
        settings.userText2 = userText(argument.substr(7));
    } else if (startsWith(upper, "/C")) {
        settings.concordPath = trimBlanks(rest);
    } else if (startsWith(upper, "/M")) {
        settings.mailerPath = trimBlanks(rest);
    } else if (startsWith(upper, "/T")) {
        readTask(run, argument);
    } else if (startsWith(upper, "/F")) {
        run.log.fileName = std::string(rest);
    } else if (startsWith(upper, "/L")) {
        readLevel(run, run.levels.logLevel, StatusLevel::Full, "log-level", argument);
    } else if (startsWith(upper, "/D")) {
        readLevel(run, run.levels.displayLevel, StatusLevel::Infos, "display-level", argument);
    } else {
        STDOUT(run, "! Unknown parameter: " + std::string(argument));
        return true;
    }
    return false;
}

bool readCommandLine(Run& run) {
    bool error = false;
    for (const std::optional<std::string>& argument : run.settings.cmdArgs) {
        // An error does not end the loop, so one run reports every bad argument.
        if (argument && readArgument(run, *argument)) error = true;
    }
    return error;
}
