/*
 * Checks the parsed assignments of a node file and turns them into NodeSettings. readNodeSettings
 * runs the checks in turn through a Reader and stops at the first that fails, with its message in
 * error. The order matters: switches are split before anything asks switchOrVariable, and the web
 * page comes last because its default histories depend on the lines and switches. lastcallName
 * later builds the file's name from the finished settings.
 */
#include "node/node_settings.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codecs/text.h"
#include "platform/dos_path_text.h"

namespace node {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, optionally a point and more digits: no sign, no exponent.
bool isPlainNumber(std::string_view text) {
    // "7" counts as "7.0" and "2.5" passes; "2.", ".5" and "-1" fail, and so does "1.2.3", whose
    // fraction "2.3" holds a point.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    return !whole.empty() && !fraction.empty() &&
           std::all_of(whole.begin(), whole.end(), isDigit) &&
           std::all_of(fraction.begin(), fraction.end(), isDigit);
}

// A variable that holds only blanks counts as not set, as for the converter.
std::optional<std::string> setValue(const EnvironmentFile& file, std::string_view name) {
    // Blanks are trimmed for the test only; the value comes back with them, so callers that mind
    // must trim it themselves.
    const std::string* value = valueOf(file, name);
    if (value == nullptr || trimBlanks(*value).empty()) return std::nullopt;
    return *value;
}

// Holds references only, so the file, its name and the error text must outlive it. Its checks
// return false after writing the error.
struct Reader {
    const EnvironmentFile& file;
    const std::string& fileName;
    std::string& error;

    bool fail(const std::string& text) {
        error = "the node file " + fileName + " " + text;
        return false;
    }

    bool seconds(std::string_view name, Seconds& into, bool aboveZero) {
        const std::optional<std::string> text = setValue(file, name);
        // A variable that is not set leaves the default in place and is no error.
        if (!text) return true;
        // "0.0" has the right form but is refused where a value above 0 is asked for.
        if (!isPlainNumber(*text) || (aboveZero && std::strtod(text->c_str(), nullptr) <= 0)) {
            return fail("gives no number of seconds" + std::string(aboveZero ? " above 0" : "") +
                        " in " + std::string(name) + ": " + *text);
        }
        // Keeps the number together with its text as written in the file.
        into = {std::strtod(text->c_str(), nullptr), *text};
        return true;
    }

    bool lines(std::vector<int>& into) {
        const std::string* text = valueOf(file, "RELAYDEX_LINES");
        for (const std::string& line : splitBlanks(text ? *text : "")) {
            const bool digits = line.size() <= 3 && std::all_of(line.begin(), line.end(), isDigit);
            if (!digits || std::atoi(line.c_str()) > 255) {
                return fail("names a line that is not 0 to 255: " + line);
            }
            into.push_back(std::atoi(line.c_str()));
        }
        // fail returns false, so this one expression both writes the message and gives the result.
        return !into.empty() || fail("names no lines (RELAYDEX_LINES)");
    }

    bool web(NodeSettings& settings);
};

// The value of the last switch that starts with `prefix` (upper case, blanks
// trimmed, as the converter reads it), else the variable's.
std::string switchOrVariable(const NodeSettings& settings, const EnvironmentFile& file,
                             std::string_view prefix, std::string_view variable) {
    std::string fromSwitch;
    for (const std::string& sw : settings.switches) {
        const std::string upper = upperAscii(sw);
        // A later match replaces an earlier one, even with nothing: after "/Cc:\bbs" a bare "/C"
        // leads back to the variable. A switch's value comes out in upper case, "C:\BBS", while
        // the variable's keeps its case.
        if (std::string_view(upper).starts_with(prefix))
            fromSwitch = trimBlanks(upper.substr(prefix.size()));
    }
    if (!fromSwitch.empty()) return fromSwitch;
    // An empty variable name means that there is nothing to fall back on.
    if (variable.empty()) return {};
    return trimBlanks(setValue(file, variable).value_or(""));
}

bool anySwitch(const NodeSettings& settings, std::string_view prefix) {
    return std::any_of(settings.switches.begin(), settings.switches.end(),
                       [&](const std::string& sw) { return upperAscii(sw).starts_with(prefix); });
}

// The histories the converter writes for the node's lines, where their names
// follow from the node file alone: McMail's, or the ASCII list.
std::optional<std::vector<std::string>> defaultHistories(NodeSettings& settings,
                                                         const EnvironmentFile& file) {
    if (anySwitch(settings, "/TYPE:")) return std::nullopt;
    // MCM decides when it is set, whatever IM and FD say. With none of the three the ASCII list is
    // used.
    if (!setValue(file, "MCM") && (setValue(file, "IM") || setValue(file, "FD"))) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (setValue(file, "MCM")) {
        const std::string dir = switchOrVariable(settings, file, "/M", "MCM");
        // The directory is remembered as it was spelled, because the names made below have it in
        // upper case.
        settings.spellings.push_back(dir);
        std::vector<int> lines = settings.lines;
        // With this switch a single history, MCMAIL1.INH, serves whatever lines the node has.
        if (anySwitch(settings, "/SHH")) lines = {1};
        for (const int line : lines) {
            const std::string name =
                PREPPATH(upperAscii(dir)) + "MCMAIL" + std::to_string(line) + ".INH";
            // A line may be listed twice: "1 2 1" gives MCMAIL1.INH and MCMAIL2.INH, once each and
            // in that order.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    } else {
        const std::string list = switchOrVariable(settings, file, "/M", "");
        names.push_back(list.empty() ? "LASTCALL.ASC" : list);
    }
    return names;
}

bool Reader::web(NodeSettings& settings) {
    const std::optional<std::string> page = setValue(file, "RELAYDEX_WEB_PAGE");
    // Without a page the other web variables are not looked at, so a bad value in them goes
    // unnoticed.
    if (!page) return true;
    WebPage web;
    web.page = trimBlanks(*page);
    if (const std::optional<std::string> calls = setValue(file, "RELAYDEX_WEB_CALLS")) {
        // At most five digits keep atoi in range. The value is not trimmed, so a blank beside the
        // number is refused, and "0" fails the test for 1.
        const bool digits =
            calls->size() <= 5 && std::all_of(calls->begin(), calls->end(), isDigit);
        if (!digits || std::atoi(calls->c_str()) < 1) {
            return fail("gives no number of calls (1 to 99999) in RELAYDEX_WEB_CALLS: " + *calls);
        }
        web.calls = std::atoi(calls->c_str());
    }
    web.title = setValue(file, "RELAYDEX_WEB_TITLE");
    // Histories that are named win, and no default is then worked out, which is what lets nodes
    // without a default have a page.
    if (const std::optional<std::string> named = setValue(file, "RELAYDEX_WEB_HISTORIES")) {
        web.histories = splitBlanks(*named);
    } else if (std::optional<std::vector<std::string>> found = defaultHistories(settings, file)) {
        web.histories = std::move(*found);
    } else {
        return fail(
            "sets RELAYDEX_WEB_PAGE without RELAYDEX_WEB_HISTORIES, which an InterMail "
            "or FrontDoor node (or /TYPE:) needs");
    }
    // Set only after all checks have passed, so a failure leaves settings without a half-filled
    // page.
    settings.web = std::move(web);
    return true;
}

}  // namespace

std::vector<std::string> splitBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') {
            ++end;
        }
        // Blanks at the end leave end equal to i and add no word, so "a  b " gives just "a" and
        // "b", and the words are never empty.
        if (end > i) words.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

std::optional<NodeSettings> readNodeSettings(const EnvironmentFile& file,
                                             const std::string& fileName, std::string& error) {
    Reader reader{file, fileName, error};
    NodeSettings settings;
    // Tested before all else, since such a file is refused as a whole.
    if (file.notUtf8Line) {
        reader.fail("is not UTF-8 (line " + std::to_string(*file.notUtf8Line) + ")");
        return std::nullopt;
    }
    if (!reader.lines(settings.lines)) return std::nullopt;
    if (const std::string* switches = valueOf(file, "RELAYDEX_SWITCHES")) {
        settings.switches = splitBlanks(*switches);
    }
    // The time limit must be above 0; settling and retrying may take 0 seconds.
    if (!reader.seconds("RELAYDEX_SETTLE_SECONDS", settings.settle, false) ||
        !reader.seconds("RELAYDEX_TIMEOUT_SECONDS", settings.timeout, true) ||
        !reader.seconds("RELAYDEX_RETRY_SECONDS", settings.retryDelay, false)) {
        return std::nullopt;
    }
    for (const Assignment& a : file.assignments) {
        settings.environment.push_back(a.name + "=" + a.value);
        // Sixteen characters are the prefix and one more: RELAYDEX_DRIVE_C is a drive, while
        // RELAYDEX_DRIVE_CD only goes into the environment like the rest.
        if (a.name.starts_with("RELAYDEX_DRIVE_") && a.name.size() == 16) {
            settings.drives.push_back(a);
        }
    }
    settings.concord = switchOrVariable(settings, file, "/C", "CONCORD");
    // Kept in its own spelling, as lastcallName puts the name in upper case; findLastcall hands
    // the spellings to the lookup.
    settings.spellings.push_back(settings.concord);
    settings.workdir = setValue(file, "RELAYDEX_WORKDIR");
    settings.program = setValue(file, "RELAYDEX_PROGRAM");
    settings.historyProgram = setValue(file, "RELAYDEX_HISTORY_PROGRAM");
    if (!reader.web(settings)) return std::nullopt;
    return settings;
}

std::string lastcallName(const NodeSettings& settings) {
    // An empty name tells findLastcall that the node file does not say where the file is.
    if (settings.concord.empty()) return {};
    return PREPPATH(upperAscii(settings.concord)) + "LASTCALL.DAT";
}

}  // namespace node
