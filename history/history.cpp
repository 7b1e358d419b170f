#include "history/history.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "codecs/text_view.h"

#ifndef RELAYDEX_VERSION
#define RELAYDEX_VERSION "0"
#endif

namespace history {
namespace {

struct Options {
    std::vector<std::string> files;
    std::optional<Format> format;
    OutputStyle style = OutputStyle::Table;
    std::optional<StoredTime> since;
    std::optional<StoredTime> until;
    std::optional<int> line;
    std::optional<std::size_t> last;
    std::set<EntryKind> kinds;  // empty: every kind
};

// Orders full dates and times; the day-only time of the list never gets here.
std::int64_t timeKey(const StoredTime& time) {
    std::int64_t key = time.year;
    key = key * 13 + time.month;
    key = key * 32 + time.day;
    key = key * 24 + time.hour;
    key = key * 60 + time.minute;
    return key * 60 + time.second.value_or(0);
}

bool isDated(const StoredTime& time) {
    return time.year != 0 || time.month != 0;
}

std::optional<EntryKind> kindNamed(std::string_view name) {
    for (EntryKind kind : {EntryKind::BbsCall, EntryKind::LocalLogin, EntryKind::UserDefined,
                           EntryKind::MailerOwn}) {
        if (kindName(kind) == name) return kind;
    }
    return std::nullopt;
}

// A row whose texts live in its own storage: kept for --last while its
// source reads on.
struct OwnedRow {
    explicit OwnedRow(const Row& from) : row(from) {
        std::string_view* views[] = {&row.file,        &row.entry.name,           &row.entry.city,
                                     &row.entry.flags, &row.entry.downloadVolume, &row.entry.text1,
                                     &row.entry.text2};
        std::size_t total = 0;
        for (const std::string_view* view : views) total += view->size();
        storage.reserve(total);
        std::vector<std::size_t> starts;
        for (const std::string_view* view : views) {
            starts.push_back(storage.size());
            storage += *view;
        }
        for (std::size_t i = 0; i < std::size(views); ++i) {
            *views[i] = std::string_view(storage).substr(starts[i], views[i]->size());
        }
    }
    OwnedRow(const OwnedRow&) = delete;
    OwnedRow& operator=(const OwnedRow&) = delete;

    Row row;
    std::string storage;
};

class Selection {
  public:
    Selection(const Options& options, RowWriter& writer) : options_(options), writer_(writer) {}

    void offer(const Row& row) {
        if (!matches(row.entry)) return;
        if (!options_.last) {
            writer_.write(row);
            return;
        }
        kept_.push_back(std::make_unique<OwnedRow>(row));
        if (kept_.size() > *options_.last) kept_.pop_front();
    }

    void finish() {
        for (const auto& owned : kept_) writer_.write(owned->row);
        kept_.clear();
    }

  private:
    bool matches(const HistoryEntry& entry) const {
        if (!options_.kinds.empty() && !options_.kinds.contains(entry.kind)) return false;
        if (options_.line && entry.line != options_.line) return false;
        if (options_.since || options_.until) {
            // The list keeps only the day of the month: no date to compare.
            if (!isDated(entry.login)) return false;
            const std::int64_t key = timeKey(entry.login);
            if (options_.since && key < timeKey(*options_.since)) return false;
            if (options_.until && key > timeKey(*options_.until)) return false;
        }
        return true;
    }

    const Options& options_;
    RowWriter& writer_;
    std::deque<std::unique_ptr<OwnedRow>> kept_;
};

// Each file is in time order already (entries are appended as calls end):
// the heads of the files are merged, an earlier file first among equal times.
// Files without dates (the list) follow, each in file order.
void listMerged(std::vector<std::unique_ptr<EntrySource>>& sources, Selection& selection) {
    std::vector<EntrySource*> dated;
    std::vector<EntrySource*> undated;
    for (auto& source : sources) {
        (source->format() == Format::AsciiList ? undated : dated).push_back(source.get());
    }
    std::vector<Row> heads(dated.size());
    std::vector<bool> live(dated.size());
    for (std::size_t i = 0; i < dated.size(); ++i) live[i] = dated[i]->next(heads[i]);
    for (;;) {
        std::optional<std::size_t> earliest;
        for (std::size_t i = 0; i < dated.size(); ++i) {
            if (!live[i]) continue;
            if (!earliest ||
                timeKey(heads[i].entry.login) < timeKey(heads[*earliest].entry.login)) {
                earliest = i;
            }
        }
        if (!earliest) break;
        selection.offer(heads[*earliest]);
        live[*earliest] = dated[*earliest]->next(heads[*earliest]);
    }
    Row row;
    for (EntrySource* source : undated) {
        while (source->next(row)) selection.offer(row);
    }
}

// Parses the options; absent with the exit code set when the run ends here
// (help, version, a bad option).
std::optional<Options> parseOptions(const std::vector<std::string>& args, OutputSink& out,
                                    std::ostream& err, int& exitCode) {
    Options options;
    CLI::App app{
        "Lists the calls in the mailer histories, lastcaller files, ASCII lastcaller lists and\n"
        "info files that relaydex writes, merged in time order.",
        "relaydex-history"};
    app.set_version_flag("-V,--version", "relaydex-history " RELAYDEX_VERSION);
    app.add_option("FILE", options.files, "files to list")->required();
    std::string format;
    app.add_option("-f,--format", format, "read every FILE as this format")
        ->check(CLI::IsMember({"mcmail", "intermail", "frontdoor", "lastcaller", "ascii", "info"}));
    bool csv = false;
    bool json = false;
    bool jsonLines = false;
    auto* csvOption = app.add_flag("--csv", csv, "CSV (RFC 4180) with a header row");
    auto* jsonOption = app.add_flag("--json", json, "one JSON array of objects");
    auto* jsonLinesOption = app.add_flag("--json-lines", jsonLines, "one JSON object a line");
    csvOption->excludes(jsonOption)->excludes(jsonLinesOption);
    jsonOption->excludes(jsonLinesOption);
    const CLI::Validator timeCheck(
        [](std::string& text) {
            return parseFilterTime(text, false) ? std::string()
                                                : "not YYYY-MM-DD[THH:MM[:SS]]: " + text;
        },
        "DATE");
    std::string since;
    std::string until;
    app.add_option("--since", since, "entries from this local time on")->check(timeCheck);
    app.add_option("--until", until, "entries up to this local time (a date: its whole day)")
        ->check(timeCheck);
    int line = 0;
    auto* lineOption =
        app.add_option("--line", line, "entries of this line (task)")->check(CLI::Range(0, 255));
    std::size_t last = 0;
    auto* lastOption =
        app.add_option("--last", last, "only the last N entries")->check(CLI::PositiveNumber);
    std::vector<std::string> kinds;
    app.add_option("--kind", kinds, "entries of these kinds: bbs, local, user, mailer")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::IsMember({"bbs", "local", "user", "mailer"}));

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
    if (!format.empty()) options.format = formatNamed(format);
    if (csv) options.style = OutputStyle::Csv;
    if (json) options.style = OutputStyle::Json;
    if (jsonLines) options.style = OutputStyle::JsonLines;
    if (!since.empty()) options.since = parseFilterTime(since, false);
    if (!until.empty()) options.until = parseFilterTime(until, true);
    if (*lineOption) options.line = line;
    if (*lastOption) options.last = last;
    for (const std::string& kind : kinds) options.kinds.insert(*kindNamed(kind));
    return options;
}

}  // namespace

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

int runHistory(const std::vector<std::string>& args, OutputSink& out, std::ostream& err) {
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(args, out, err, exitCode);
    if (!options) {
        out.flush();
        return exitCode;
    }
    bool damaged = false;
    const DamageReport report = [&](const std::string& message) {
        damaged = true;
        err << "relaydex-history: " << message << '\n';
    };
    std::vector<std::unique_ptr<EntrySource>> sources;
    for (std::size_t i = 0; i < options->files.size(); ++i) {
        sources.push_back(
            std::make_unique<EntrySource>(options->files[i], i, options->format, report));
    }
    const std::unique_ptr<RowWriter> writer = makeRowWriter(options->style, out);
    writer->begin(options->files);
    Selection selection(*options, *writer);
    listMerged(sources, selection);
    selection.finish();
    writer->end();
    return damaged || !out.good() ? 1 : 0;
}

}  // namespace history
