#pragma once
// The files relaydex-history reads: which format a file holds, and a stream of
// its entries read in pieces, so that memory stays flat in the file size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/history_entry.h"

namespace history {

enum class Format { McMail, InterMail, FrontDoor, Lastcaller, AsciiList, Info };

std::string_view formatName(Format format);
std::optional<Format> formatNamed(std::string_view name);
// Every format's name, in the order --format lists them.
std::vector<std::string> formatNames();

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

// The format of a file from its name and size, and for the two InterMail and
// FrontDoor histories of the same name from their first bytes. Absent when
// none fits.
std::optional<Format> recogniseFormat(std::string_view path, std::uint64_t size,
                                      std::string_view firstBytes);
// The line a file name carries (MCMAIL2.INH, INBOUND.002, LASTC2.FD, RELAYDEX.002).
std::optional<int> lineOfName(std::string_view path);

class EntrySource {
  public:
    // Opens `path` read-only; `format` overrides recognition. A file that
    // cannot be opened or fits no format is reported and gives no entries.
    EntrySource(std::string path, std::size_t fileIndex, std::optional<Format> format,
                DamageReport report);
    ~EntrySource();
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    // The next entry in file order, false at the end.
    bool next(Row& row);
    std::optional<Format> format() const { return format_; }
    // Nothing (more) to read: the file could not be used.
    bool atEnd() const { return endOfFile_ && start_ == end_; }

    // For decoding side by side, by workers that read at once: reads up to
    // `bytes` bytes at file offset `offset` into `into`, giving how many came
    // (fewer at the end of the file; a read error sets `error`). Record
    // formats only, not the lastcaller file, and not mixed with next().
    std::size_t readAt(char* into, std::size_t bytes, std::uint64_t offset,
                       std::string& error) const;
    // The offset of the first record: behind the header of a history.
    std::uint64_t firstRecordOffset() const { return firstRecord_; }
    // The damage text of `bytes` bytes left after the last whole record.
    std::string partialEntry(std::size_t bytes) const;
    // One record of those bytes as next() gives it; false for a record that is
    // skipped, with the damage found (empty: none) in `damage`.
    bool decodeAt(std::string_view record, std::uint64_t offset, Row& row,
                  std::string& damage) const;
    std::size_t recordSize() const;
    // Reports a damage found by decodeAt.
    void reportDamage(std::uint64_t offset, const std::string& what) { damage(offset, what); }

  private:
    // The row of a decoded entry of this file at `offset`.
    void fillRow(Row& row, const HistoryEntry& entry, std::uint64_t offset) const;
    bool fill(std::size_t wanted);
    bool nextRecord(Row& row);
    bool nextLine(Row& row);
    void damage(std::uint64_t offset, const std::string& what);

    std::string path_;
    std::size_t fileIndex_;
    DamageReport report_;
    int fd_ = -1;
    std::optional<Format> format_;
    std::optional<int> lineOfName_;
    bool endOfFile_ = false;
    bool skipping_ = false;  // inside a line too long for a piece
    std::string buffer_;
    std::size_t start_ = 0;           // first unread byte in buffer_
    std::size_t end_ = 0;             // end of the bytes read into buffer_
    std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
    std::uint64_t firstRecord_ = 0;
};

}  // namespace history
