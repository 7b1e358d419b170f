#pragma once
// The files relaydex-history reads: which format a file holds, and its entries
// in time order, read in pieces, so that memory stays flat in the file size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "records/history_entry.h"

namespace history {

enum class Format { McMail, InterMail, FrontDoor, Lastcaller, AsciiList, Info };

std::string_view formatName(Format format);
std::optional<Format> formatNamed(std::string_view name);
// Every format's name, in the order --format lists them.
std::vector<std::string> formatNames();
// The size of one record of `format`; 0 for a format of text lines.
std::size_t recordSizeOf(Format format);
// The entry a record of `format` holds; absent where it holds none.
std::optional<HistoryEntry> decodeRecord(Format format, std::string_view bytes);

// One entry with where it came from. The texts of `entry` stay valid until
// the source that gave it reads its next entry.
struct Row {
    HistoryEntry entry;
    std::size_t fileIndex = 0;
    std::string_view file;
    std::uint64_t offset = 0;
    Format format = Format::McMail;
};

// "FILE: offset N: what" for every damage found.
using DamageReport = std::function<void(const std::string& message)>;

// From this many records on a file is scanned by several threads.
inline constexpr std::size_t kScanSideBySideRecords = 64 * 1024;

// The name that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

// The format of a file from its name and size, and for the two InterMail and
// FrontDoor histories of the same name from their first bytes. Absent when
// none fits.
std::optional<Format> recogniseFormat(std::string_view path, std::uint64_t size,
                                      std::string_view firstBytes);
// The line a file name carries (MCMAIL2.INH, INBOUND.002, LASTC2.FD, RELAYDEX.002).
std::optional<int> lineOfName(std::string_view path);
// Seconds since 1970 on the local clock: the order of two login times. Only
// for times that timeDamage finds sound.
std::uint32_t orderKey(const StoredTime& time);

// A file's entries by position: in time order for the dated formats (file
// order among equal times), in file order for the list. The file is read
// once by prepare(), which reports every damage; positions then hold only the
// entries of sound records, except in a file already in time order, where a
// position is a record and a damaged one gives no entry.
class EntrySource {
  public:
    // Opens `path` read-only (standard input for "-"); `format` overrides
    // recognition. A file that cannot be opened or fits no format is reported
    // and gives no entries.
    EntrySource(std::string path, std::size_t fileIndex, std::optional<Format> format,
                DamageReport report);
    ~EntrySource();
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    std::optional<Format> format() const { return format_; }
    // False for the list, which keeps only the day of the month.
    bool dated() const { return format_ && *format_ != Format::AsciiList; }

    // Reads the file through once, a large one with `workers` threads: reports
    // its damage and finds the order.
    void prepare(unsigned workers = 1);
    std::size_t count() const { return count_; }
    // The entry at `pos`, read with the pieces around it (behind it when
    // `backward`); false for a damaged record.
    bool entryAt(std::size_t pos, Row& row, bool backward);
    // Of a file in time order: forward the end of the positions from `lo` on
    // whose times are before `bound`; backward the start of those up to `hi`
    // whose times are after it.
    std::size_t runEnd(std::size_t lo, std::size_t hi, std::int64_t bound, bool backward);
    // Positions are the records of the file: they may be read side by side.
    bool inFileOrder() const { return inFileOrder_ && recordSize() > 0; }

    // For decoding side by side, by workers that read at once: reads up to
    // `bytes` bytes at file offset `offset` into `into`, giving how many came.
    std::size_t readAt(char* into, std::size_t bytes, std::uint64_t offset,
                       std::string& error) const;
    // The file offset of the record at a position of a file in time order.
    std::uint64_t offsetOf(std::size_t pos) const { return firstRecord_ + pos * recordSize(); }
    // One record as entryAt gives it; false for a damaged one.
    bool decodeAt(std::string_view record, std::uint64_t offset, Row& row) const;
    std::size_t recordSize() const;

  private:
    struct Keyed {
        std::uint32_t key;
        std::uint32_t record;
        bool operator<(const Keyed& other) const {
            return key != other.key ? key < other.key : record < other.record;
        }
    };

    void open(std::optional<Format> format);
    void fillRow(Row& row, const HistoryEntry& entry, std::uint64_t offset) const;
    // The damage of one record, empty when it is sound.
    std::string recordDamage(std::string_view record) const;
    std::optional<std::uint32_t> recordKey(std::string_view record) const;
    // `length` bytes at `offset` through the piece held; empty at the end.
    std::string_view bytesAt(std::uint64_t offset, std::size_t length, bool backward);
    // A part of the records, scanned for their damage and their order.
    struct ScanPart {
        std::uint64_t from = 0;  // records [from, to)
        std::uint64_t to = 0;
        std::uint64_t scanned = 0;  // the end of what could be read
        std::vector<std::pair<std::uint64_t, std::string>> damages;
        std::optional<std::uint32_t> firstKey;
        std::optional<std::uint32_t> lastKey;
        bool sorted = true;
        std::string error;
    };
    // Scans a part; with `keep`, keeps the keys of its sound records in order_.
    void scanRecords(ScanPart& part, bool keep);
    void prepareRecords(unsigned workers);
    void prepareLines();
    void damage(std::uint64_t offset, const std::string& what);
    // Damaged records one after the other give one report.
    void recordDamaged(std::uint64_t offset, const std::string& what);
    void endDamageRun();

    std::string path_;
    std::size_t fileIndex_;
    DamageReport report_;
    platform::NativeHandle handle_ = platform::kInvalidHandle;
    std::uint64_t size_ = 0;
    std::optional<Format> format_;
    std::optional<int> lineOfName_;
    std::uint64_t firstRecord_ = 0;
    std::size_t count_ = 0;
    bool inFileOrder_ = true;
    std::vector<Keyed> order_;          // records in time order, when the file is not
    std::vector<std::uint64_t> lines_;  // offsets of the list's entries
    std::string piece_;
    std::uint64_t pieceOffset_ = 0;
    std::size_t pieceSize_ = 0;
    // The run of damaged records not yet reported.
    std::uint64_t runStart_ = 0;
    std::uint64_t runEnd_ = 0;
    std::string runWhat_;
};

}  // namespace history
