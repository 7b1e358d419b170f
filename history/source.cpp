/*
 * Reads a mailer's caller history and hands out its entries by position, reporting damage on the
 * way. The constructor opens the file and settles its format; prepare must run next, as it sets
 * count_ and fills lines_ for a text list or order_ for records out of time order. entryAt turns a
 * position into a file offset through these, fetches the bytes through the cached piece_ and
 * decodes them into a Row. readAt, offsetOf and decodeAt are const and leave that piece alone, so
 * threads can work with them where entryAt would change the piece under another.
 */
#include "history/source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "bbsdata/info_decode.h"
#include "bbsdata/lastcall_layout.h"
#include "codecs/text.h"
#include "mailer/ascii_list.h"
#include "mailer/ascii_list_decode.h"
#include "mailer/history_decode.h"
#include "platform/host_files.h"
#include "platform/process.h"

namespace history {
namespace {

// Whole records are read in pieces of this many records; list lines in
// pieces of kLinePiece bytes, which also bounds the length of a line.
constexpr std::size_t kRecordsPerPiece = 2048;
constexpr std::size_t kLinePiece = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";

// True for an empty view as well, since no byte speaks against it.
bool onlyNulBytes(std::string_view bytes) {
    if (!bytes.empty() && bytes.front() != '\0') return false;
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// Where standard input is copied when it is a pipe.
std::string temporaryDirectory() {
    // An empty TMPDIR counts as an unset one.
    const std::optional<std::string> dir = platform::systemEnvironment().get("TMPDIR");
    return dir && !dir->empty() ? *dir : "/tmp";
}

std::string kindText(platform::FileKind kind) {
    switch (kind) {
        case platform::FileKind::Directory:
            return "a directory";
        case platform::FileKind::CharacterDevice:
            return "a character device";
        case platform::FileKind::BlockDevice:
            return "a block device";
        case platform::FileKind::Pipe:
            return "a pipe (FIFO)";
        case platform::FileKind::Socket:
            return "a socket";
        case platform::FileKind::Regular:
        case platform::FileKind::Other:
            break;
    }
    return "no regular file";
}

}  // namespace

// A file that cannot be used is no exception here: open reports it and leaves handle_ or format_
// unset, on which prepare returns at once and count() stays 0.
EntrySource::EntrySource(std::string path, std::size_t fileIndex, std::optional<Format> format,
                         DamageReport report)
    : path_(std::move(path)), fileIndex_(fileIndex), report_(std::move(report)) {
    open(format);
}

void EntrySource::open(std::optional<Format> format) {
    // Not blocking: a FIFO without a writer would wait forever in open.
    platform::HostFile file = path_ == kStandardInput
                                  ? platform::standardInputAsFile(temporaryDirectory())
                                  : platform::openHostFile(path_);
    if (!platform::isValid(file.handle)) {
        report_(path_ + ": cannot be read: " + file.error);
        return;
    }
    if (file.kind != platform::FileKind::Regular) {
        report_(path_ + ": cannot be read: it is " + kindText(file.kind) + ", not a regular file");
        platform::closeFile(file.handle);
        return;
    }
    // From here on the destructor closes the file. The rejection above comes before handle_ is set
    // and therefore closes the file itself.
    handle_ = file.handle;
    size_ = file.size;
    // Room for two InterMail or FrontDoor entries; a shorter file leaves the string as long as
    // what was read.
    std::string first(2 * kImFdEntrySize, '\0');
    std::string error;
    first.resize(readAt(first.data(), first.size(), 0, error));
    format_ = format ? format : recogniseFormat(path_, size_, first);
    if (!format_) {
        damage(0, "fits no format (" + std::to_string(size_) + " bytes); name one with --format");
        return;
    }
    lineOfName_ = lineOfName(path_);
    if (*format_ == Format::InterMail || *format_ == Format::FrontDoor) {
        // A whole header is required before firstRecord_ moves behind it: otherwise size_ -
        // firstRecord_ in prepareRecords would wrap below zero. Clearing format_ makes the source
        // give no entries.
        if (size_ < kImFdHeaderSize) {
            damage(0, "partial header of " + std::to_string(size_) + " bytes (a header is " +
                          std::to_string(kImFdHeaderSize) + ")");
            format_.reset();
            return;
        }
        firstRecord_ = kImFdHeaderSize;
    }
}

EntrySource::~EntrySource() {
    if (platform::isValid(handle_)) platform::closeFile(handle_);
}

void EntrySource::damage(std::uint64_t offset, const std::string& what) {
    report_(path_ + ": offset " + std::to_string(offset) + ": " + what);
}

// Must be called in rising offset order. A record that starts where the pending run ends extends
// it, and the run keeps the text of its first record even if the later ones are damaged in another
// way. An empty runWhat_ means that no run is pending, so `what` must not be empty.
void EntrySource::recordDamaged(std::uint64_t offset, const std::string& what) {
    if (!runWhat_.empty() && offset == runEnd_) {
        runEnd_ += recordSize();
        return;
    }
    endDamageRun();
    runStart_ = offset;
    runEnd_ = offset + recordSize();
    runWhat_ = what;
}

void EntrySource::endDamageRun() {
    if (runWhat_.empty()) return;
    // The first record is named by its offset, the others are counted. With records of 100 bytes,
    // damage at 200, 300 and 400 gives runStart_ 200 and runEnd_ 500, so 300 / 100 - 1 = 2 entries
    // after it.
    const std::uint64_t more = (runEnd_ - runStart_) / recordSize() - 1;
    std::string what = runWhat_;
    if (more > 0) {
        what += more == 1 ? ", and so is the entry after it"
                          : ", and so are the " + std::to_string(more) + " entries after it";
    }
    damage(runStart_, what);
    runWhat_.clear();
}

// 0 stands for both no format and the text list; bytesAt and inFileOrder rely on that to tell
// lines from records.
std::size_t EntrySource::recordSize() const {
    return format_ ? recordSizeOf(*format_) : 0;
}

// A line number stored in the entry wins over the one from the file name. row.file is a view of
// path_, so a row must not outlive its source. Needs format_ to be set.
void EntrySource::fillRow(Row& row, const HistoryEntry& entry, std::uint64_t offset) const {
    row.entry = entry;
    if (!row.entry.line) row.entry.line = lineOfName_;
    row.fileIndex = fileIndex_;
    row.file = path_;
    row.offset = offset;
    row.format = *format_;
}

std::string EntrySource::recordDamage(std::string_view record) const {
    // Tested before the fields, so that an unused slot is reported as such and not as a bad time
    // or the like.
    if (onlyNulBytes(record)) return "entry of NUL bytes only, skipped";
    std::string what;
    switch (*format_) {
        case Format::McMail:
            what = mcMailDamage(record);
            break;
        case Format::InterMail:
            what = imFdDamage(record, ImFdMailer::InterMail);
            break;
        case Format::FrontDoor:
            what = imFdDamage(record, ImFdMailer::FrontDoor);
            break;
        case Format::Lastcaller:
        case Format::Info:
        case Format::AsciiList: {
            // These formats are judged through the decoded entry: it must decode at all and its
            // login time must be sound.
            const auto entry = decodeRecord(*format_, record);
            what = entry ? timeDamage(entry->login) : "entry cut short";
            break;
        }
    }
    return what.empty() ? what : what + ", skipped";
}

// Expects a record that recordDamage finds sound, since orderKey is defined for sound times alone.
// For such a record the key is present, which is why scanRecords and runEnd dereference it without
// a test.
std::optional<std::uint32_t> EntrySource::recordKey(std::string_view record) const {
    switch (*format_) {
        case Format::McMail:
            return orderKey(mcMailLoginTime(record));
        case Format::InterMail:
        case Format::FrontDoor:
            return orderKey(imFdLoginTime(record));
        case Format::Lastcaller:
        case Format::Info:
        case Format::AsciiList:
            break;
    }
    const auto entry = decodeRecord(*format_, record);
    if (!entry) return std::nullopt;
    return orderKey(entry->login);
}

// Works on the caller's bytes and changes nothing in the source, so workers may call it at once.
// InterMail and FrontDoor entries are checked and decoded in one call; the other formats go
// through recordDamage first.
bool EntrySource::decodeAt(std::string_view record, std::uint64_t offset, Row& row) const {
    if (*format_ == Format::InterMail || *format_ == Format::FrontDoor) {
        if (record.empty() || (record[0] == '\0' && onlyNulBytes(record))) return false;
        std::string damage;
        const auto entry = decodeSoundImFdEntry(
            record, *format_ == Format::InterMail ? ImFdMailer::InterMail : ImFdMailer::FrontDoor,
            damage);
        if (!entry) return false;
        fillRow(row, *entry, offset);
        return true;
    }
    if (!recordDamage(record).empty()) return false;
    auto entry = decodeRecord(*format_, record);
    if (!entry) return false;
    fillRow(row, *entry, offset);
    return true;
}

// `error` is written on a failure and otherwise left as it was. A short count without an error
// therefore means the end of the file.
std::size_t EntrySource::readAt(char* into, std::size_t bytes, std::uint64_t offset,
                                std::string& error) const {
    std::string why;
    const platform::ReadResult got = platform::readAtInto(handle_, into, bytes, offset, why);
    if (got.failed) error = "read error: " + why;
    return got.count;
}

// The view points into piece_ and holds until the next call that has to refill it.
std::string_view EntrySource::bytesAt(std::uint64_t offset, std::size_t length, bool backward) {
    if (offset < pieceOffset_ || offset + length > pieceOffset_ + pieceSize_) {
        // Sized at first use. A piece is a whole number of records, so a forward walk from a
        // record's start does not cut one at the piece's end.
        if (piece_.empty()) {
            const std::size_t size = recordSize();
            piece_.resize(size == 0 ? kLinePiece : size * kRecordsPerPiece);
        }
        std::uint64_t from = offset;
        // Going backward, the piece ends with the bytes asked for, so the entries before them are
        // already held. With a piece of 65536 bytes, 80 bytes at offset 100000 are read from
        // 100080 - 65536 = 34544 on. Closer to the start than one piece, reading begins at 0.
        if (backward && offset + length > piece_.size()) from = offset + length - piece_.size();
        if (backward && offset + length <= piece_.size()) from = 0;
        std::string error;
        pieceOffset_ = from;
        pieceSize_ = readAt(piece_.data(), piece_.size(), from, error);
        if (offset + length > pieceOffset_ + pieceSize_) return {};
    }
    return std::string_view(piece_).substr(offset - pieceOffset_, length);
}

void EntrySource::prepare(unsigned workers) {
    if (!format_ || !platform::isValid(handle_)) return;
    if (*format_ == Format::AsciiList) {
        prepareLines();
    } else {
        prepareRecords(workers);
    }
}

// Runs in two ways. Without `keep` it writes to `part` alone, so several threads can each scan a
// part of their own. With `keep` it also appends to the shared order_, and must then run on one
// thread.
void EntrySource::scanRecords(ScanPart& part, bool keep) {
    const std::size_t size = recordSize();
    std::string piece(size * kRecordsPerPiece, '\0');
    std::optional<std::uint32_t> lastKey;
    for (std::uint64_t record = part.from; record < part.to;) {
        const std::uint64_t offset = firstRecord_ + record * size;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kRecordsPerPiece, part.to - record));
        // The division drops a record that came in part, so the loop below sees whole ones.
        const std::size_t got = readAt(piece.data(), want * size, offset, part.error) / size;
        for (std::size_t i = 0; i < got; ++i, ++record) {
            const std::string_view bytes(piece.data() + i * size, size);
            std::string what = recordDamage(bytes);
            if (!what.empty()) {
                // The pass with `keep` goes over records whose damage the first pass has already
                // collected.
                if (!keep) part.damages.emplace_back(offset + i * size, std::move(what));
                continue;
            }
            const std::uint32_t key = *recordKey(bytes);
            if (keep) order_.push_back(Keyed{key, static_cast<std::uint32_t>(record)});
            // Equal times count as in order, and damaged records take no part in the comparison.
            if (lastKey && key < *lastKey) part.sorted = false;
            if (!part.firstKey) part.firstKey = key;
            lastKey = key;
        }
        part.lastKey = lastKey;
        part.scanned = record;
        // A short piece ends the part; scanned below `to` tells prepareRecords so.
        if (got < want) break;
    }
}

void EntrySource::prepareRecords(unsigned workers) {
    const std::size_t size = recordSize();
    std::uint64_t records = (size_ - firstRecord_) / size;
    // One record; the bytes behind it are the mailer's.
    if (*format_ == Format::Lastcaller) records = std::min<std::uint64_t>(records, 1);
    // A large file is scanned in parts side by side.
    const std::uint64_t partCount = records >= kScanSideBySideRecords ? std::max(1u, workers) : 1;
    std::vector<ScanPart> parts(partCount);
    // Neighbouring parts share a bound, so no record is missed or scanned twice: 100000 records in
    // 3 parts give [0, 33333), [33333, 66666) and [66666, 100000).
    for (std::uint64_t i = 0; i < partCount; ++i) {
        parts[i].from = records * i / partCount;
        parts[i].to = records * (i + 1) / partCount;
        parts[i].scanned = parts[i].from;
    }
    {
        // The block ends the life of the helpers, and a jthread joins when it is destroyed: all
        // parts are complete before the loop below reads them. This thread scans part 0 itself, so
        // a single part starts no helper.
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            helpers.emplace_back([this, &parts, i] { scanRecords(parts[i], false); });
        }
        scanRecords(parts[0], false);
    }
    bool sorted = true;
    std::optional<std::uint32_t> lastKey;
    std::uint64_t scanned = 0;
    std::string error;
    // Damage is reported here, on one thread and in file order, which also lets a run of damaged
    // records go on across the border of two parts.
    for (ScanPart& part : parts) {
        for (const auto& [offset, what] : part.damages) recordDamaged(offset, what);
        // Two parts sorted in themselves can still clash where they meet: keys ending at 500 and
        // going on at 400 make the file unsorted. A part without a sound record has no keys and
        // leaves lastKey to the part before it.
        if (!part.sorted || (lastKey && part.firstKey && *part.firstKey < *lastKey)) {
            sorted = false;
        }
        if (part.lastKey) lastKey = part.lastKey;
        scanned = part.scanned;
        error = part.error;
        // What follows a part that was not read to its end is ignored, so the positions cover an
        // unbroken stretch from the first record on.
        if (!error.empty() || part.scanned < part.to) break;
    }
    endDamageRun();
    if (!error.empty()) damage(firstRecord_ + scanned * size, error);
    const std::uint64_t tail = firstRecord_ + records * size;
    // With no header, 1000 bytes and entries of 300, three records end at 900 and 100 bytes are
    // reported as trailing. After a read error the tail is not mentioned.
    if (error.empty() && *format_ != Format::Lastcaller && size_ > tail) {
        damage(tail, "trailing partial entry of " + std::to_string(size_ - tail) +
                         " bytes (entries are " + std::to_string(size) + ")");
    } else if (*format_ == Format::Lastcaller && records == 0 && size_ > 0) {
        damage(0, "trailing partial entry of " + std::to_string(size_) + " bytes (entries are " +
                      std::to_string(size) + ")");
    }
    // In a sorted file damaged records keep their positions, and entryAt returns false for them.
    count_ = static_cast<std::size_t>(scanned);
    if (sorted) return;
    // Out of time order: the keys are kept, a few bytes an entry.
    ScanPart whole;
    // The second pass stops where the first one did, so it covers just the records already
    // checked.
    whole.to = scanned;
    scanRecords(whole, true);
    // Keyed compares the record number after the key, so equal times stay in file order although
    // std::sort is not stable.
    std::sort(order_.begin(), order_.end());
    // From now on entryAt looks positions up in order_, and inFileOrder() keeps callers from
    // treating a position as a record number. The count shrinks to the sound records.
    inFileOrder_ = false;
    count_ = order_.size();
}

// The unread bytes are buffer[start, end), and buffer[0] lies at bufferOffset in the file; each
// step below keeps both true, as the offsets in reports and in lines_ are computed from them.
void EntrySource::prepareLines() {
    std::string buffer(kLinePiece, '\0');
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t bufferOffset = 0;
    bool endOfFile = false;
    bool skipping = false;  // inside a line too long for a piece
    std::string error;
    inFileOrder_ = true;
    for (;;) {
        const std::string_view pending(buffer.data() + start, end - start);
        const std::size_t found = pending.find(kLineEnd);
        if (found == std::string_view::npos) {
            if (endOfFile) {
                if (!pending.empty()) damage(bufferOffset + start, "line without CR LF, skipped");
                break;
            }
            // The unread rest fills the buffer, so reading more is impossible until something is
            // dropped. The line is reported once, and `skipping` drops the rest of it piece by
            // piece.
            if (start == 0 && end == buffer.size()) {
                // No CR LF in a whole piece: no entry is that long.
                if (!skipping) {
                    damage(bufferOffset,
                           "line of more than " + std::to_string(kLinePiece) + " bytes, skipped");
                }
                // A CR at the very end is kept, as its LF may be the first byte of the next read;
                // without it that line end would be missed and the following line lost too.
                start = end - (buffer[end - 1] == '\r' ? 1 : 0);
                skipping = true;
            }
            // The rest of a cut line moves to the front so that the next bytes join it; the two
            // ranges may overlap, hence memmove.
            std::memmove(buffer.data(), buffer.data() + start, end - start);
            bufferOffset += start;
            end -= start;
            start = 0;
            const std::size_t got =
                readAt(buffer.data() + end, buffer.size() - end, bufferOffset + end, error);
            if (!error.empty()) damage(bufferOffset + end + got, error);
            // A short read ends the reading, but the loop goes on until the whole lines already in
            // the buffer are used up.
            if (got < buffer.size() - end) endOfFile = true;
            end += got;
            continue;
        }
        const std::string_view line = pending.substr(0, found);
        const std::uint64_t offset = bufferOffset + start;
        // Moved past the line before it is judged, so that each `continue` below goes on with the
        // next line.
        start += found + kLineEnd.size();
        // This is the tail of the overlong line, already reported.
        if (skipping) {
            skipping = false;
            continue;
        }
        if (line.find('\0') != std::string_view::npos) {
            damage(offset, "NUL byte in line, skipped");
            continue;
        }
        if (isAsciiListHeaderLine(line)) continue;
        // Decoded here as a test; just the offset is kept, and entryAt decodes the line again when
        // it is asked for.
        if (!decodeAsciiListLine(line)) {
            damage(offset, "line of " + std::to_string(line.size()) +
                               " characters is no entry of the list, skipped");
            continue;
        }
        lines_.push_back(offset);
    }
    count_ = lines_.size();
}

// A binary search that reads single records into its own buffer and leaves piece_ alone. For the
// times 10, 20, 20, 30 with lo 0, hi 4 and bound 20 it gives 1 forward, the first 20, and 3
// backward, the position behind the last 20. It takes positions for record numbers, so it does not
// fit a file that needed order_.
std::size_t EntrySource::runEnd(std::size_t lo, std::size_t hi, std::int64_t bound, bool backward) {
    const std::size_t size = recordSize();
    std::string record(size, '\0');
    // The time at a position; a damaged record, which is skipped anyway, takes
    // that of the next sound one (the previous backward).
    auto keyAt = [&](std::size_t pos) -> std::int64_t {
        for (;;) {
            std::string error;
            if (readAt(record.data(), size, offsetOf(pos), error) == size &&
                recordDamage(record).empty()) {
                return *recordKey(record);
            }
            if (backward ? pos == lo : pos + 1 >= hi) {
                return backward ? -1 : std::int64_t{UINT32_MAX} + 1;
            }
            backward ? --pos : ++pos;
        }
    };
    // The first position at or past the bound forward, past it backward.
    std::size_t first = lo;
    std::size_t last = hi;
    while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        const std::int64_t key = keyAt(middle);
        if (backward ? key > bound : key >= bound) {
            last = middle;
        } else {
            first = middle + 1;
        }
    }
    return first;
}

// Needs pos below count(). A call may refill piece_, so one source must not serve two threads
// through it.
bool EntrySource::entryAt(std::size_t pos, Row& row, bool backward) {
    if (*format_ == Format::AsciiList) {
        const std::string_view line = bytesAt(lines_[pos], kAsciiEntryWidth, backward);
        const auto entry = decodeAsciiListLine(line);
        if (!entry) return false;
        fillRow(row, *entry, lines_[pos]);
        return true;
    }
    const std::uint64_t record = inFileOrder_ ? pos : order_[pos].record;
    const std::uint64_t offset = firstRecord_ + record * recordSize();
    const std::string_view bytes = bytesAt(offset, recordSize(), backward);
    // bytesAt gives an empty view when the file no longer yields the whole record.
    if (bytes.size() != recordSize()) return false;
    return decodeAt(bytes, offset, row);
}

}  // namespace history
