/*
 * Turns the argument list into checked Options, or into an exit code and a text to show.
 * parseOptions looks for a help request first, then lets CLI11 parse into Options and the raw
 * GivenOptions, and takeGivenOptions converts the raw values last. The validators that
 * describeOptions attaches run during the parse, so the conversion relies on names and times being
 * good. parseFilterTime serves both sides, as a check and for the value.
 */
#include "history/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "codecs/text_view.h"
#include "history/history.h"
#include "mailer/history_decode.h"
#include "status/program_identity.h"

namespace history {
namespace {

// Both the names that --kind accepts and the way back from a name to its kind come from this list,
// so a kind left out here cannot be chosen.
constexpr EntryKind kKinds[] = {EntryKind::BbsCall, EntryKind::LocalLogin, EntryKind::UserDefined,
                                EntryKind::MailerOwn};

std::optional<EntryKind> kindNamed(std::string_view name) {
    for (EntryKind kind : kKinds) {
        if (kindName(kind) == name) return kind;
    }
    return std::nullopt;
}

std::vector<std::string> kindNames() {
    std::vector<std::string> names;
    for (EntryKind kind : kKinds) names.emplace_back(kindName(kind));
    return names;
}

// The options as CLI11 leaves them, before they become Options.
struct GivenOptions {
    std::string format;
    bool csv = false;
    bool json = false;
    bool jsonLines = false;
    bool html = false;
    std::string since;
    std::string until;
    int line = 0;
    std::size_t last = 0;
    std::vector<std::string> kinds;
    CLI::Option* lineOption = nullptr;
    CLI::Option* lastOption = nullptr;
    CLI::Option* titleOption = nullptr;
};

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A whole decimal number in [least, most], or the reason it is not.
std::string countCheck(const std::string& text, std::uint64_t least, std::uint64_t most,
                       const std::string& what) {
    // At most 18 digits keep the value below 10^18, which fits 64 bits, so std::stoull cannot
    // throw. A sign, a blank or an empty text fails here too.
    const bool digits = !text.empty() && text.size() <= 18 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        const std::uint64_t value = std::stoull(text);
        if (value >= least && value <= most) return {};
    }
    return text + " is not " + what;
}

// The lambda keeps copies of the names and the word, because it runs during the parse, when the
// temporary list passed in is gone.
CLI::Validator oneOf(const std::vector<std::string>& names, const std::string& what) {
    return CLI::Validator(
        [names, what](std::string& text) {
            // Changed in place, and transform() stores the change, so later lookups such as
            // kindNamed get lower case.
            text = lowerAscii(text);
            if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
            std::string known;
            // For --kind fax the message becomes: no kind fax (one of bbs, local, user, mailer).
            for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
            return "no " + what + " " + text + " (one of " + known + ")";
        },
        "");
}

// Binds the options to fields of `options` and `given` by reference: both have to outlive the
// parse, which writes to them.
void describeOptions(CLI::App& app, Options& options, GivenOptions& given) {
    // Without arguments this removes CLI11's own help flag; asksForHelp and helpText take its
    // place.
    app.set_help_flag();
    app.set_version_flag("-V,--version", "relaydex-history " + std::string(kVersion));
    app.add_option("FILE", options.files)->required();
    app.add_option("-f,--format", given.format)->transform(oneOf(formatNames(), "format"));
    auto* csvOption = app.add_flag("--csv", given.csv);
    auto* jsonOption = app.add_flag("--json", given.json);
    auto* jsonLinesOption = app.add_flag("--json-lines", given.jsonLines);
    auto* htmlOption = app.add_flag("--html", given.html);
    // CLI11 applies an exclusion both ways, so the six pairs among the four styles are named once:
    // three here, then two, then one.
    csvOption->excludes(jsonOption)->excludes(jsonLinesOption)->excludes(htmlOption);
    jsonOption->excludes(jsonLinesOption)->excludes(htmlOption);
    jsonLinesOption->excludes(htmlOption);
    const CLI::Validator timeCheck(
        [](std::string& text) {
            return parseFilterTime(text, false)
                       ? std::string()
                       : text + " is no local time YYYY-MM-DD[THH:MM[:SS]] of 1970 to 2106";
        },
        "");
    app.add_option("--since", given.since)->check(timeCheck);
    app.add_option("--until", given.until)->check(timeCheck);
    given.lineOption =
        app.add_option("--line", given.line)
            ->check(CLI::Validator(
                [](std::string& text) { return countCheck(text, 0, 255, "a line from 0 to 255"); },
                ""));
    given.lastOption =
        app.add_option("--last", given.last)
            ->check(CLI::Validator(
                [](std::string& text) {
                    // The least count is 1 because runHistory decrements before it compares with
                    // 0: a count of 0 would wrap round to a huge one.
                    return countCheck(text, 1, 999999999999, "a count of entries (1 or more)");
                },
                ""));
    app.add_flag("--newest-first", options.newestFirst);
    given.titleOption = app.add_option("--title", options.title);
    // Each name between commas is checked by itself. Without allow_extra_args(false) the option
    // would also swallow the arguments after it, such as the file in --kind bbs FILE.
    app.add_option("--kind", given.kinds)
        ->delimiter(',')
        ->allow_extra_args(false)
        ->transform(oneOf(kindNames(), "kind"));
}

// Call this only after a parse that succeeded: the values are used without another check.
void takeGivenOptions(Options& options, const GivenOptions& given) {
    if (!given.format.empty()) options.format = formatNamed(given.format);
    if (given.csv) options.style = OutputStyle::Csv;
    if (given.json) options.style = OutputStyle::Json;
    if (given.jsonLines) options.style = OutputStyle::JsonLines;
    if (given.html) {
        options.style = OutputStyle::Html;
        options.newestFirst = true;  // the last callers, newest on top
    }
    if (!given.since.empty()) options.since = parseFilterTime(given.since, false);
    if (!given.until.empty()) options.until = parseFilterTime(given.until, true);
    if (*given.lineOption) options.line = given.line;
    if (*given.lastOption) options.last = given.last;
    // The dereference relies on oneOf having refused unknown names; a kind named twice enters the
    // set once.
    for (const std::string& kind : given.kinds) options.kinds.insert(*kindNamed(kind));
    // A page of the last callers: calls only, unless the kinds are named.
    if (given.html && options.kinds.empty()) {
        options.kinds = {EntryKind::BbsCall, EntryKind::LocalLogin};
    }
}

// Runs on the raw arguments before CLI11 does, so help is shown even beside a bad option or
// without a FILE. Whatever follows -- no longer counts.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "-h" || arg == "--help") return true;
    }
    return false;
}

}  // namespace

// CLI11 is given no descriptions, so this text is kept by hand: a change in describeOptions needs
// the same change here.
std::string helpText() {
    return "Usage: relaydex-history [OPTIONS] FILE...\n"
           "\n"
           "Lists the calls in the mailer histories, lastcaller files, ASCII lastcaller lists\n"
           "and info files that relaydex writes, merged in time order. FILE - is standard\n"
           "input (then give --format).\n"
           "\n"
           "Output (a table of 79 columns without one of these):\n"
           "  --csv               CSV with a header row\n"
           "  --json              one JSON array of objects\n"
           "  --json-lines        one JSON object a line\n"
           "  --html              a web page of the last callers, newest first\n"
           "  --title TEXT        the heading of the web page (default: Last callers)\n"
           "\n"
           "Which entries:\n"
           "  --since TIME        from this local time on: 1997-04-01, 1997-04-01T14:30\n"
           "                      or 1997-04-01T14:30:15\n"
           "  --until TIME        up to this local time; a date alone takes its whole day\n"
           "  --line N            of this line (task), 0 to 255\n"
           "  --kind KINDS        of these kinds, separated by commas: bbs, local, user,\n"
           "                      mailer\n"
           "  --last N            only the last N of them\n"
           "  --newest-first      the newest entry on top\n"
           "\n"
           "Reading:\n"
           "  -f, --format NAME   read every FILE as mcmail, intermail, frontdoor,\n"
           "                      lastcaller, ascii or info, whatever its name\n"
           "\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "\n"
           "Exit status: 0 when every file was read whole, 1 when a file was damaged or\n"
           "could not be read (the good entries are listed all the same), 2 for bad options.\n"
           "See relaydex-history(1).\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, OutputSink& out,
                                    std::ostream& err, int& exitCode) {
    if (asksForHelp(args)) {
        // The text only enters the buffer; runHistory flushes it when it gets no options back.
        out.text() += helpText();
        exitCode = 0;
        return std::nullopt;
    }
    Options options;
    CLI::App app{"", "relaydex-history"};
    GivenOptions given;
    describeOptions(app, options, given);
    // CLI11 takes the arguments from the back of the vector, so the first one has to stand last.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Not every ParseError is a failure: the version request arrives here too, with code 0.
        // Its text passes through a stream because app.exit writes to one.
        if (error.get_exit_code() == 0) {
            std::ostringstream shown;
            app.exit(error, shown, err);
            out.text() += shown.str();
            exitCode = 0;
            return std::nullopt;
        }
        err << "relaydex-history: " << error.what() << "\n"
            << "Try relaydex-history --help.\n";
        exitCode = 2;
        return std::nullopt;
    }
    takeGivenOptions(options, given);
    const bool standardInput = std::find(options.files.begin(), options.files.end(),
                                         std::string(kStandardInput)) != options.files.end();
    if (standardInput && !options.format) {
        err << "relaydex-history: standard input (-) has no name to tell its format by: "
               "name it with --format\n";
        exitCode = 2;
        return std::nullopt;
    }
    return options;
}

// Reads fields at fixed positions and accepts three lengths: 10 characters (date), 16 (with
// minutes) and 19 (with seconds).
std::optional<StoredTime> parseFilterTime(std::string_view text, bool endOfDay) {
    auto field = [&](std::size_t at, std::size_t width) {
        // A text too short for the field gives no value, so a field that was read proves that the
        // characters before it exist; the separators are looked at on that ground.
        return text.size() >= at + width ? text::digitsValue(text.substr(at, width)) : std::nullopt;
    };
    const auto year = field(0, 4);
    const auto month = field(5, 2);
    const auto day = field(8, 2);
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    StoredTime time{
        static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day), 0, 0, 0};
    // No 31 February, and only the years a stored time can have.
    if (!timeDamage(time).empty()) return std::nullopt;
    if (text.size() == 10) {
        // --until 1997-04-01 becomes 23:59:59 of that day, so its last second still passes the
        // filter.
        if (endOfDay) time = StoredTime{time.year, time.month, time.day, 23, 59, 59};
        return time;
    }
    if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
    const auto hour = field(11, 2);
    const auto minute = field(14, 2);
    if (!hour || !minute || text[13] != ':' || *hour > 23 || *minute > 59) return std::nullopt;
    time.hour = static_cast<int>(*hour);
    time.minute = static_cast<int>(*minute);
    if (text.size() == 16) {
        // The last second of the minute: --until 1997-04-01T14:30 still takes an entry of
        // 14:30:45.
        if (endOfDay) time.second = 59;
        return time;
    }
    const auto second = field(17, 2);
    if (text.size() != 19 || text[16] != ':' || !second || *second > 59) return std::nullopt;
    time.second = static_cast<int>(*second);
    return time;
}

}  // namespace history
