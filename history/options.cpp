#include "history/options.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "codecs/text_view.h"
#include "history/history.h"
#include "status/program_identity.h"

namespace history {
namespace {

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
    std::string since;
    std::string until;
    int line = 0;
    std::size_t last = 0;
    std::vector<std::string> kinds;
    CLI::Option* lineOption = nullptr;
    CLI::Option* lastOption = nullptr;
};

void describeOptions(CLI::App& app, Options& options, GivenOptions& given) {
    app.set_version_flag("-V,--version", "relaydex-history " + std::string(kVersion));
    app.add_option("FILE", options.files, "files to list")->required();
    app.add_option("-f,--format", given.format, "read every FILE as this format")
        ->check(CLI::IsMember(formatNames()));
    auto* csvOption = app.add_flag("--csv", given.csv, "CSV (RFC 4180) with a header row");
    auto* jsonOption = app.add_flag("--json", given.json, "one JSON array of objects");
    auto* jsonLinesOption = app.add_flag("--json-lines", given.jsonLines, "one JSON object a line");
    csvOption->excludes(jsonOption)->excludes(jsonLinesOption);
    jsonOption->excludes(jsonLinesOption);
    const CLI::Validator timeCheck(
        [](std::string& text) {
            return parseFilterTime(text, false) ? std::string()
                                                : "not YYYY-MM-DD[THH:MM[:SS]]: " + text;
        },
        "DATE");
    app.add_option("--since", given.since, "entries from this local time on")->check(timeCheck);
    app.add_option("--until", given.until, "entries up to this local time (a date: its whole day)")
        ->check(timeCheck);
    given.lineOption = app.add_option("--line", given.line, "entries of this line (task)")
                           ->check(CLI::Range(0, 255));
    given.lastOption =
        app.add_option("--last", given.last, "only the last N entries")->check(CLI::PositiveNumber);
    app.add_option("--kind", given.kinds, "entries of these kinds: bbs, local, user, mailer")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::IsMember(kindNames()));
}

void takeGivenOptions(Options& options, const GivenOptions& given) {
    if (!given.format.empty()) options.format = formatNamed(given.format);
    if (given.csv) options.style = OutputStyle::Csv;
    if (given.json) options.style = OutputStyle::Json;
    if (given.jsonLines) options.style = OutputStyle::JsonLines;
    if (!given.since.empty()) options.since = parseFilterTime(given.since, false);
    if (!given.until.empty()) options.until = parseFilterTime(given.until, true);
    if (*given.lineOption) options.line = given.line;
    if (*given.lastOption) options.last = given.last;
    for (const std::string& kind : given.kinds) options.kinds.insert(*kindNamed(kind));
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, OutputSink& out,
                                    std::ostream& err, int& exitCode) {
    Options options;
    CLI::App app{
        "Lists the calls in the mailer histories, lastcaller files, ASCII lastcaller lists and\n"
        "info files that relaydex writes, merged in time order.",
        "relaydex-history"};
    GivenOptions given;
    describeOptions(app, options, given);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream shown;
        app.exit(error, shown, err);
        out.text() += shown.str();
        exitCode = error.get_exit_code() == 0 ? 0 : 2;
        return std::nullopt;
    }
    takeGivenOptions(options, given);
    return options;
}

std::optional<StoredTime> parseFilterTime(std::string_view text, bool endOfDay) {
    auto field = [&](std::size_t at, std::size_t width) {
        return text.size() >= at + width ? text::digitsValue(text.substr(at, width)) : std::nullopt;
    };
    const auto year = field(0, 4);
    const auto month = field(5, 2);
    const auto day = field(8, 2);
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    StoredTime time{
        static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day), 0, 0, 0};
    if (text.size() == 10) {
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
        if (endOfDay) time.second = 59;
        return time;
    }
    const auto second = field(17, 2);
    if (text.size() != 19 || text[16] != ':' || !second || *second > 59) return std::nullopt;
    time.second = static_cast<int>(*second);
    return time;
}

}  // namespace history
