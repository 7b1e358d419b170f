#include "history/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "bbsdata/info_decode.h"
#include "bbsdata/lastcall_layout.h"
#include "codecs/text.h"
#include "mailer/ascii_list.h"
#include "mailer/ascii_list_decode.h"
#include "mailer/history_decode.h"

namespace history {
namespace {

constexpr std::array<std::pair<Format, std::string_view>, 6> kFormatNames = {{
    {Format::McMail, "mcmail"},
    {Format::InterMail, "intermail"},
    {Format::FrontDoor, "frontdoor"},
    {Format::Lastcaller, "lastcaller"},
    {Format::AsciiList, "ascii"},
    {Format::Info, "info"},
}};

// Whole records are read in pieces of this many records; list lines in
// pieces of kLinePiece bytes, which also bounds the length of a line.
constexpr std::size_t kRecordsPerPiece = 2048;
constexpr std::size_t kLinePiece = 64 * 1024;
constexpr std::string_view kLineEnd = "\r\n";

std::string baseNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return upperAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "PREFIX<digits>SUFFIX" gives the digits.
std::optional<std::string_view> digitsBetween(std::string_view name, std::string_view prefix,
                                              std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!allDigits(digits)) return std::nullopt;
    return digits;
}

bool threeDigitExtension(std::string_view name, std::string_view stem) {
    const auto digits = digitsBetween(name, stem, "");
    return digits && digits->size() == 3;
}

std::optional<Format> formatOfName(std::string_view name) {
    if (digitsBetween(name, "MCMAIL", ".INH")) return Format::McMail;
    if (threeDigitExtension(name, "INBOUND.")) return Format::InterMail;
    if (digitsBetween(name, "INB", ".HIS")) return Format::FrontDoor;
    if (name == "LASTCALL.IM" || name == "LASTCALL.FD" || threeDigitExtension(name, "LASTCALL.") ||
        digitsBetween(name, "LASTC", ".FD")) {
        return Format::Lastcaller;
    }
    if (threeDigitExtension(name, "RELAYDEX.")) return Format::Info;
    if (name == "LASTCALL.ASC") return Format::AsciiList;
    return std::nullopt;
}

// InterMail and FrontDoor both name a history INBOUND.HIS. FrontDoor keeps
// its task in byte 89 of the header and of every entry, where InterMail's
// header has a zero byte and its entries the end of the city text.
Format imOrFd(std::string_view firstBytes) {
    constexpr std::size_t kTaskOffset = history_layout::kFdTaskOffset;
    constexpr std::size_t kCityLengthOffset = history_layout::kImFdCityOffset;
    if (firstBytes.size() > kTaskOffset && firstBytes[kTaskOffset] != '\0') {
        return Format::FrontDoor;
    }
    const std::string_view entry = firstBytes.size() >= 2 * kImFdEntrySize
                                       ? firstBytes.substr(kImFdHeaderSize, kImFdEntrySize)
                                       : std::string_view{};
    if (entry.empty()) return Format::InterMail;
    if (static_cast<unsigned char>(entry[kCityLengthOffset]) > history_layout::kFdCityArea) {
        return Format::InterMail;
    }
    // FrontDoor's task byte and seconds word, where InterMail keeps city text.
    const bool cityBytes =
        std::all_of(entry.begin() + kTaskOffset, entry.begin() + kTaskOffset + 3,
                    [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    return cityBytes ? Format::InterMail : Format::FrontDoor;
}

bool onlyNulBytes(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

std::size_t recordSizeOf(Format format) {
    switch (format) {
        case Format::McMail:
            return kMcMailEntrySize;
        case Format::InterMail:
        case Format::FrontDoor:
            return kImFdEntrySize;
        case Format::Lastcaller:
            return kLastcallerRecordSize;
        case Format::Info:
            return lastcall_layout::kRecordBytes;
        case Format::AsciiList:
            break;
    }
    return 0;
}

std::optional<HistoryEntry> decodeRecord(Format format, std::string_view bytes) {
    switch (format) {
        case Format::McMail:
            return decodeMcMailEntry(bytes);
        case Format::InterMail:
            return decodeImFdEntry(bytes, ImFdMailer::InterMail);
        case Format::FrontDoor:
            return decodeImFdEntry(bytes, ImFdMailer::FrontDoor);
        case Format::Lastcaller:
            return decodeLastcallerRecord(bytes);
        case Format::Info:
            return decodeInfoRecord(bytes);
        case Format::AsciiList:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::string_view formatName(Format format) {
    for (const auto& [known, name] : kFormatNames) {
        if (known == format) return name;
    }
    return {};
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const auto& [format, name] : kFormatNames) names.emplace_back(name);
    return names;
}

std::optional<Format> formatNamed(std::string_view name) {
    for (const auto& [format, known] : kFormatNames) {
        if (known == name) return format;
    }
    return std::nullopt;
}

std::optional<int> lineOfName(std::string_view path) {
    const std::string name = baseNameOf(path);
    for (const auto& [prefix, suffix] :
         {std::pair{"MCMAIL", ".INH"}, std::pair{"INBOUND.", ""}, std::pair{"LASTCALL.", ""},
          std::pair{"LASTC", ".FD"}, std::pair{"RELAYDEX.", ""}}) {
        const auto digits = digitsBetween(name, prefix, suffix);
        if (digits && digits->size() <= 3) return std::stoi(std::string(*digits));
    }
    return std::nullopt;
}

std::optional<Format> recogniseFormat(std::string_view path, std::uint64_t size,
                                      std::string_view firstBytes) {
    const std::string name = baseNameOf(path);
    if (name == "INBOUND.HIS") return imOrFd(firstBytes);
    if (auto byName = formatOfName(name)) return byName;
    if (firstBytes.starts_with(kAsciiListHeaderLine1)) return Format::AsciiList;
    if (size == lastcall_layout::kRecordBytes) return Format::Info;
    const bool mcMail = size > 0 && size % kMcMailEntrySize == 0;
    const bool imFd = size >= kImFdHeaderSize && (size - kImFdHeaderSize) % kImFdEntrySize == 0;
    if (mcMail && !imFd) return Format::McMail;
    if (imFd && !mcMail) return imOrFd(firstBytes);
    return std::nullopt;
}

EntrySource::EntrySource(std::string path, std::size_t fileIndex, std::optional<Format> format,
                         DamageReport report)
    : path_(std::move(path)), fileIndex_(fileIndex), report_(std::move(report)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd_ == -1 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = fd_ == -1 ? errno : EISDIR;
        report_(path_ + ": cannot be read: " + std::strerror(error));
        endOfFile_ = true;
        return;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::string first(2 * kImFdEntrySize, '\0');
    const ssize_t got = ::pread(fd_, first.data(), first.size(), 0);
    first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    format_ = format ? format : recogniseFormat(path_, size, first);
    if (!format_) {
        damage(0, "fits no format (" + std::to_string(size) + " bytes); name one with --format");
        endOfFile_ = true;
        return;
    }
    lineOfName_ = lineOfName(path_);
    const std::size_t recordSize = recordSizeOf(*format_);
    buffer_.resize(recordSize == 0 ? kLinePiece : recordSize * kRecordsPerPiece);
    if (*format_ == Format::InterMail || *format_ == Format::FrontDoor) {
        if (size < kImFdHeaderSize) {
            damage(0, "partial header of " + std::to_string(size) + " bytes (a header is " +
                          std::to_string(kImFdHeaderSize) + ")");
            endOfFile_ = true;
            return;
        }
        bufferOffset_ = kImFdHeaderSize;
        firstRecord_ = kImFdHeaderSize;
    }
}

EntrySource::~EntrySource() {
    if (fd_ != -1) ::close(fd_);
}

void EntrySource::damage(std::uint64_t offset, const std::string& what) {
    report_(path_ + ": offset " + std::to_string(offset) + ": " + what);
}

bool EntrySource::fill(std::size_t wanted) {
    if (end_ - start_ >= wanted) return true;
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        bufferOffset_ += start_;
        end_ -= start_;
        start_ = 0;
    }
    if (!endOfFile_ && end_ < buffer_.size()) {
        const std::size_t room = buffer_.size() - end_;
        std::string error;
        const std::size_t got = readAt(buffer_.data() + end_, room, bufferOffset_ + end_, error);
        if (!error.empty()) damage(bufferOffset_ + end_ + got, error);
        end_ += got;
        if (got < room) endOfFile_ = true;
    }
    return end_ - start_ >= wanted;
}

bool EntrySource::next(Row& row) {
    if (!format_) return false;
    return *format_ == Format::AsciiList ? nextLine(row) : nextRecord(row);
}

std::size_t EntrySource::recordSize() const {
    return format_ ? recordSizeOf(*format_) : 0;
}

void EntrySource::fillRow(Row& row, const HistoryEntry& entry, std::uint64_t offset) const {
    row.entry = entry;
    if (!row.entry.line) row.entry.line = lineOfName_;
    row.fileIndex = fileIndex_;
    row.file = path_;
    row.offset = offset;
    row.format = *format_;
}

bool EntrySource::decodeAt(std::string_view record, std::uint64_t offset, Row& row,
                           std::string& damage) const {
    if (onlyNulBytes(record)) {
        damage = "entry of NUL bytes only, skipped";
        return false;
    }
    auto entry = decodeRecord(*format_, record);
    if (!entry) return false;
    fillRow(row, *entry, offset);
    return true;
}

std::size_t EntrySource::readAt(char* into, std::size_t bytes, std::uint64_t offset,
                                std::string& error) const {
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t read =
            ::pread(fd_, into + got, bytes - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) error = std::string("read error: ") + std::strerror(errno);
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

std::string EntrySource::partialEntry(std::size_t bytes) const {
    return "trailing partial entry of " + std::to_string(bytes) + " bytes (entries are " +
           std::to_string(recordSize()) + ")";
}

bool EntrySource::nextRecord(Row& row) {
    const std::size_t size = recordSize();
    for (;;) {
        if (!fill(size)) {
            if (end_ > start_) {
                damage(bufferOffset_ + start_, partialEntry(end_ - start_));
            }
            start_ = end_;
            return false;
        }
        const std::string_view bytes(buffer_.data() + start_, size);
        const std::uint64_t offset = bufferOffset_ + start_;
        start_ += size;
        if (*format_ == Format::Lastcaller) {
            // One record; the bytes behind it are the mailer's.
            endOfFile_ = true;
            end_ = start_;
        }
        std::string problem;
        if (decodeAt(bytes, offset, row, problem)) return true;
        if (!problem.empty()) damage(offset, problem);
    }
}

bool EntrySource::nextLine(Row& row) {
    for (;;) {
        const std::string_view pending(buffer_.data() + start_, end_ - start_);
        const std::size_t found = pending.find(kLineEnd);
        if (found == std::string_view::npos) {
            if (endOfFile_) {
                if (!pending.empty()) damage(bufferOffset_ + start_, "line without CR LF, skipped");
                start_ = end_;
                return false;
            }
            if (start_ == 0 && end_ == buffer_.size()) {
                // No CR LF in a whole piece: no entry is that long.
                if (!skipping_) {
                    damage(bufferOffset_,
                           "line of more than " + std::to_string(kLinePiece) + " bytes, skipped");
                }
                const bool crPending = buffer_[end_ - 1] == '\r';
                start_ = end_ - (crPending ? 1 : 0);
                skipping_ = true;
            }
            fill(end_ - start_ + 1);
            continue;
        }
        const std::string_view line = pending.substr(0, found);
        const std::uint64_t offset = bufferOffset_ + start_;
        start_ += found + kLineEnd.size();
        if (skipping_) {
            skipping_ = false;
            continue;
        }
        if (line.find('\0') != std::string_view::npos) {
            damage(offset, "NUL byte in line, skipped");
            continue;
        }
        if (isAsciiListHeaderLine(line)) continue;
        auto entry = decodeAsciiListLine(line);
        if (!entry) {
            damage(offset, "line of " + std::to_string(line.size()) +
                               " characters is no entry of the list, skipped");
            continue;
        }
        fillRow(row, *entry, offset);
        return true;
    }
}

}  // namespace history
