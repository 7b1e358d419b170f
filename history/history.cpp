#include "history/history.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "history/options.h"
#include "platform/host_files.h"

namespace history {
namespace {

constexpr std::size_t kRecordsPerChunk = 1024;
constexpr std::size_t kChunksPerPiece = 64;
constexpr unsigned kMostWorkers = 16;

bool matches(const Options& options, const Row& row) {
    const HistoryEntry& entry = row.entry;
    if (!options.kinds.empty() && !options.kinds.contains(entry.kind)) return false;
    if (options.line) {
        // FrontDoor stores task 0 when none was given: the task was 1.
        const std::optional<int> line = entry.line                        ? entry.line
                                        : row.format == Format::FrontDoor ? std::optional<int>(1)
                                                                          : std::nullopt;
        if (line != options.line) return false;
    }
    if (options.since || options.until) {
        // The list keeps only the day of the month: no date to compare.
        if (entry.login.dayOfMonthOnly()) return false;
        const std::uint32_t key = orderKey(entry.login);
        if (options.since && key < orderKey(*options.since)) return false;
        if (options.until && key > orderKey(*options.until)) return false;
    }
    return true;
}

// The positions [lo, hi) of a source not yet listed, and the entry at the end
// that is listed next, once read.
struct Cursor {
    EntrySource* source = nullptr;
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool headRead = false;
    Row head;
    std::uint32_t key = 0;
    std::size_t nextTry = 0;  // positions to take before the next hand-off is tried
};

// Past the head, read or not.
void advance(Cursor& cursor, bool backward) {
    cursor.headRead = false;
    if (backward) {
        --cursor.hi;
    } else {
        ++cursor.lo;
    }
}

// Reads the next entry of a cursor into its head, past damaged records;
// false when none is left.
bool readHead(Cursor& cursor, bool backward) {
    while (!cursor.headRead && cursor.lo < cursor.hi) {
        const std::size_t pos = backward ? cursor.hi - 1 : cursor.lo;
        if (cursor.source->entryAt(pos, cursor.head, backward)) {
            cursor.headRead = true;
            cursor.key = cursor.source->dated() ? orderKey(cursor.head.entry.login) : 0;
        } else {
            advance(cursor, backward);
        }
    }
    return cursor.headRead;
}

// Takes a row; false to stop the listing.
using Take = std::function<bool(const Row&)>;
// Lists the next positions of one source without the merge, as long as
// their times stay before `bound` (forward; after it backward), when that pays.
using HandOff = std::function<void(Cursor& cursor, bool backward, std::int64_t bound)>;

// The time up to which the entries of `chosen` go out before the heads of
// the others: before (after) the earliest (latest) head, or at its time for
// an earlier (later) file.
std::int64_t boundBeside(const Cursor& chosen, const std::vector<Cursor*>& dated, bool backward) {
    std::int64_t bound = backward ? -1 : std::int64_t{UINT32_MAX} + 1;
    for (const Cursor* other : dated) {
        if (other == &chosen || !other->headRead) continue;
        const std::size_t mine = chosen.head.fileIndex;
        const std::size_t theirs = other->head.fileIndex;
        if (backward) {
            bound = std::max(bound, std::int64_t{other->key} - (mine > theirs ? 1 : 0));
        } else {
            bound = std::min(bound, std::int64_t{other->key} + (mine < theirs ? 1 : 0));
        }
    }
    return bound;
}

// Offers the entries in time order, or newest first: the dated files merged
// (among equal times the earlier file first), the list's entries after them
// (before them when backward), each list in file order.
bool walk(std::vector<Cursor>& cursors, bool backward, const Take& take, const HandOff& handOff) {
    std::vector<Cursor*> dated;
    std::vector<Cursor*> undated;
    for (Cursor& cursor : cursors) {
        (cursor.source->dated() ? dated : undated).push_back(&cursor);
    }
    auto listUndated = [&] {
        auto each = [&](Cursor* cursor) {
            for (; readHead(*cursor, backward); advance(*cursor, backward)) {
                if (!take(cursor->head)) return false;
            }
            return true;
        };
        if (backward) return std::all_of(undated.rbegin(), undated.rend(), each);
        return std::all_of(undated.begin(), undated.end(), each);
    };
    if (backward && !listUndated()) return false;
    for (;;) {
        Cursor* next = nullptr;
        for (Cursor* cursor : dated) {
            if (!readHead(*cursor, backward)) continue;
            if (!next || (backward ? cursor->key >= next->key : cursor->key < next->key)) {
                next = cursor;
            }
        }
        if (!next) break;
        if (!take(next->head)) return false;
        const std::int64_t bound = handOff ? boundBeside(*next, dated, backward) : 0;
        advance(*next, backward);
        if (handOff) handOff(*next, backward, bound);
    }
    return backward || listUndated();
}

// A cache line each: the workers append to their sinks all the time.
struct alignas(64) Chunk {
    std::size_t first = 0;  // positions [first, end)
    std::size_t end = 0;
    std::string bytes;
    OutputSink sink;
    std::unique_ptr<RowWriter> writer;
};

// Reads, decodes and formats the records of one chunk into its own sink.
void listChunk(Chunk& chunk, const EntrySource& source, const Options& options, Row& row,
               bool backward) {
    const std::size_t size = source.recordSize();
    const std::size_t records = chunk.end - chunk.first;
    std::string error;
    const std::uint64_t start = source.offsetOf(chunk.first);
    const std::size_t read = source.readAt(chunk.bytes.data(), records * size, start, error) / size;
    for (std::size_t n = 0; n < read; ++n) {
        const std::size_t i = backward ? read - 1 - n : n;
        const std::string_view record(chunk.bytes.data() + i * size, size);
        if (source.decodeAt(record, start + i * size, row) && matches(options, row)) {
            chunk.writer->write(row);
        }
    }
}

// The positions [lo, hi) of one file in time order, read, decoded and
// formatted by several workers at once. The range is cut into chunks of
// records that the workers take in turn, a piece of chunks at a time; the
// chunks go out in order.
void listSideBySide(const EntrySource& source, std::size_t lo, std::size_t hi, bool backward,
                    const Options& options, OutputSink& out, RowWriter& writer, unsigned workers) {
    std::vector<Chunk> chunks(kChunksPerPiece);
    for (Chunk& chunk : chunks) {
        chunk.writer = makeRowWriter(options, chunk.sink, true);
        chunk.bytes.resize(kRecordsPerChunk * source.recordSize());
    }
    std::atomic<std::size_t> nextChunk{0};
    std::size_t used = 0;
    auto work = [&] {
        Row row;
        for (std::size_t i = nextChunk++; i < used; i = nextChunk++) {
            listChunk(chunks[i], source, options, row, backward);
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
    out.flush();
    while (lo < hi) {
        for (used = 0; used < chunks.size() && lo < hi; ++used) {
            Chunk& chunk = chunks[used];
            const std::size_t records = std::min(kRecordsPerChunk, hi - lo);
            if (backward) {
                chunk.end = hi;
                chunk.first = hi - records;
                hi -= records;
            } else {
                chunk.first = lo;
                chunk.end = lo + records;
                lo += records;
            }
        }
        nextChunk = 0;
        start.arrive_and_wait();
        work();
        done.arrive_and_wait();
        for (std::size_t i = 0; i < used; ++i) {
            std::string& text = chunks[i].sink.text();
            writer.joinFormatted(text);
            out.writeThrough(text);
            text.clear();
        }
    }
    finished = true;
    start.arrive_and_wait();
}

}  // namespace

unsigned processorsAllowed() {
    return platform::usableProcessors();
}

bool decodesSideBySide(const EntrySource& only, std::size_t records, unsigned workers) {
    return workers > 1 && only.inFileOrder() && records >= kSideBySideRecords;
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
    if (workers == 0) workers = std::min(processorsAllowed(), kMostWorkers);
    std::vector<std::unique_ptr<EntrySource>> sources;
    std::vector<Cursor> cursors;
    for (std::size_t i = 0; i < options->files.size(); ++i) {
        sources.push_back(
            std::make_unique<EntrySource>(options->files[i], i, options->format, report));
        sources.back()->prepare(workers);
        Cursor& cursor = cursors.emplace_back();
        cursor.source = sources.back().get();
        cursor.hi = cursor.source->count();
    }
    const std::unique_ptr<RowWriter> writer = makeRowWriter(*options, out);
    writer->begin();
    const HandOff handOff = [&](Cursor& cursor, bool backward, std::int64_t bound) {
        if (cursor.nextTry > 0) {
            --cursor.nextTry;
            return;
        }
        if (!decodesSideBySide(*cursor.source, cursor.hi - cursor.lo, workers)) return;
        std::size_t lo = cursor.lo;
        std::size_t hi = cursor.hi;
        (backward ? lo : hi) = cursor.source->runEnd(lo, hi, bound, backward);
        if (!decodesSideBySide(*cursor.source, hi - lo, workers)) {
            // Interleaved files: the search waits a while.
            cursor.nextTry = kSideBySideRecords / 4;
            return;
        }
        listSideBySide(*cursor.source, lo, hi, backward, *options, out, *writer, workers);
        (backward ? cursor.hi : cursor.lo) = backward ? lo : hi;
    };
    const Take write = [&](const Row& row) {
        if (matches(*options, row)) writer->write(row);
        return true;
    };
    if (!options->last) {
        walk(cursors, options->newestFirst, write, handOff);
    } else if (options->newestFirst) {
        std::size_t left = *options->last;
        walk(
            cursors, true,
            [&](const Row& row) {
                if (!matches(*options, row)) return true;
                writer->write(row);
                return --left > 0;
            },
            nullptr);
    } else {
        // The last N from the end backwards, then from where that stopped on:
        // the entry taken last is listed again, the heads read beside it not.
        std::size_t left = *options->last;
        const Row* stopped = nullptr;
        walk(
            cursors, true,
            [&](const Row& row) {
                if (!matches(*options, row) || --left > 0) return true;
                stopped = &row;
                return false;
            },
            nullptr);
        for (Cursor& cursor : cursors) {
            cursor.lo = stopped == &cursor.head ? cursor.hi - 1 : cursor.hi;
            cursor.hi = cursor.source->count();
            cursor.headRead = false;
        }
        walk(cursors, false, write, handOff);
    }
    writer->end();
    if (!out.good()) err << "relaydex-history: the output could not be written\n";
    return damaged || !out.good() ? 1 : 0;
}

}  // namespace history
