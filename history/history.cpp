#include "history/history.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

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

bool matches(const Options& options, const HistoryEntry& entry) {
    if (!options.kinds.empty() && !options.kinds.contains(entry.kind)) return false;
    if (options.line && entry.line != options.line) return false;
    if (options.since || options.until) {
        // The list keeps only the day of the month: no date to compare.
        if (!isDated(entry.login)) return false;
        const std::int64_t key = timeKey(entry.login);
        if (options.since && key < timeKey(*options.since)) return false;
        if (options.until && key > timeKey(*options.until)) return false;
    }
    return true;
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
        if (!matches(options_, row.entry)) return;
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

// One file of records in file order, read, decoded and formatted by several
// workers at once. The file is cut into chunks of whole records that the
// workers take in turn, a piece of chunks at a time; the chunks go out in
// order, their damage reports with them.
void listSideBySide(EntrySource& source, const Options& options, OutputSink& out,
                    unsigned workers) {
    constexpr std::size_t kRecordsPerChunk = 1024;
    constexpr std::size_t kChunksPerPiece = 64;
    // A cache line each: the workers append to their sinks all the time.
    struct alignas(64) Chunk {
        std::uint64_t offset = 0;
        std::size_t read = 0;
        std::string bytes;
        OutputSink sink;
        std::unique_ptr<RowWriter> writer;
        std::vector<std::pair<std::uint64_t, std::string>> damages;
    };
    const std::size_t size = source.recordSize();
    const std::size_t chunkBytes = kRecordsPerChunk * size;
    std::vector<Chunk> chunks(kChunksPerPiece);
    for (Chunk& chunk : chunks) {
        chunk.writer = makeRowWriter(options.style, chunk.sink);
        chunk.bytes.resize(chunkBytes);
    }
    std::atomic<std::size_t> nextChunk{0};
    auto work = [&] {
        Row row;
        std::string damage;
        for (std::size_t i = nextChunk++; i < chunks.size(); i = nextChunk++) {
            Chunk& chunk = chunks[i];
            std::string error;
            chunk.read = source.readAt(chunk.bytes.data(), chunkBytes, chunk.offset, error);
            const std::size_t whole = chunk.read / size * size;
            for (std::size_t at = 0; at < whole; at += size) {
                damage.clear();
                const std::uint64_t offset = chunk.offset + at;
                const std::string_view record(chunk.bytes.data() + at, size);
                if (source.decodeAt(record, offset, row, damage)) {
                    if (matches(options, row.entry)) chunk.writer->write(row);
                } else if (!damage.empty()) {
                    chunk.damages.emplace_back(offset, damage);
                }
            }
            if (!error.empty()) chunk.damages.emplace_back(chunk.offset + chunk.read, error);
            if (chunk.read > whole) {
                chunk.damages.emplace_back(chunk.offset + whole,
                                           source.partialEntry(chunk.read - whole));
            }
        }
    };
    std::barrier start(static_cast<std::ptrdiff_t>(workers));
    std::barrier done(static_cast<std::ptrdiff_t>(workers));
    bool finished = false;
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < workers; ++i) {
        helpers.emplace_back([&] {
            for (;;) {
                start.arrive_and_wait();
                if (finished) return;
                work();
                done.arrive_and_wait();
            }
        });
    }
    for (std::uint64_t offset = source.firstRecordOffset(); !finished;) {
        for (Chunk& chunk : chunks) {
            chunk.offset = offset;
            offset += chunkBytes;
        }
        nextChunk = 0;
        start.arrive_and_wait();
        work();
        done.arrive_and_wait();
        for (Chunk& chunk : chunks) {
            for (const auto& [at, what] : chunk.damages) source.reportDamage(at, what);
            chunk.damages.clear();
            out.writeThrough(chunk.sink.text());
            chunk.sink.text().clear();
            // The end of the file, or a read error: no later chunk counts.
            if (chunk.read < chunkBytes) finished = true;
            if (finished) break;
        }
    }
    start.arrive_and_wait();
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

int runHistory(const std::vector<std::string>& args, OutputSink& out, std::ostream& err,
               unsigned workers) {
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
    if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    // Rows written one by one, without a neighbour: the JSON array's commas
    // and --last need the rows in one place.
    const bool sideBySide = workers > 1 && sources.size() == 1 && !sources[0]->atEnd() &&
                            !options->last && options->style != OutputStyle::Json &&
                            sources[0]->format() && *sources[0]->format() != Format::AsciiList &&
                            *sources[0]->format() != Format::Lastcaller;
    if (sideBySide) {
        out.flush();
        listSideBySide(*sources[0], *options, out, workers);
    } else {
        Selection selection(*options, *writer);
        listMerged(sources, selection);
        selection.finish();
    }
    writer->end();
    if (!out.good()) err << "relaydex-history: the output could not be written\n";
    return damaged || !out.good() ? 1 : 0;
}

}  // namespace history
