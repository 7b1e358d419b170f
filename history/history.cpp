#include "history/history.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "history/options.h"

namespace history {
namespace {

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
    return !time.dayOfMonthOnly();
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

// Reads, decodes and formats the records of one chunk into its own sink,
// keeping its damage reports for the order of the file.
void listChunk(Chunk& chunk, EntrySource& source, const Options& options, Row& row,
               std::string& damage) {
    const std::size_t size = source.recordSize();
    const std::size_t chunkBytes = chunk.bytes.size();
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
        chunk.damages.emplace_back(chunk.offset + whole, source.partialEntry(chunk.read - whole));
    }
}

// Sends the chunks of a piece out in file order; true at the end of the file
// or after a read error, when no later chunk counts.
bool sendChunks(std::vector<Chunk>& chunks, EntrySource& source, OutputSink& out) {
    for (Chunk& chunk : chunks) {
        for (const auto& [at, what] : chunk.damages) source.reportDamage(at, what);
        chunk.damages.clear();
        out.writeThrough(chunk.sink.text());
        chunk.sink.text().clear();
        if (chunk.read < chunk.bytes.size()) return true;
    }
    return false;
}

// One file of records in file order, read, decoded and formatted by several
// workers at once. The file is cut into chunks of whole records that the
// workers take in turn, a piece of chunks at a time; the chunks go out in
// order, their damage reports with them.
void listSideBySide(EntrySource& source, const Options& options, OutputSink& out,
                    unsigned workers) {
    const std::size_t chunkBytes = kRecordsPerChunk * source.recordSize();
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
            listChunk(chunks[i], source, options, row, damage);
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
        finished = sendChunks(chunks, source, out);
    }
    start.arrive_and_wait();
}

}  // namespace

bool decodesSideBySide(const Options& options, const EntrySource& only, unsigned workers) {
    const std::optional<Format> format = only.format();
    return workers > 1 && !only.atEnd() && !options.last && options.style != OutputStyle::Json &&
           format && *format != Format::AsciiList && *format != Format::Lastcaller;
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
    if (sources.size() == 1 && decodesSideBySide(*options, *sources[0], workers)) {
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
