// The formats relaydex-history reads: their names, and which one a file holds.

#include <algorithm>
#include <array>

#include "bbsdata/info_decode.h"
#include "bbsdata/lastcall_layout.h"
#include "codecs/text.h"
#include "history/source.h"
#include "mailer/ascii_list.h"
#include "mailer/history_decode.h"
#include "mailer/mailer_kinds.h"

namespace history {
namespace {

// The row of a mailer kind, at compile time.
constexpr const MailerKind& kindRow(MailerType type) {
    for (const MailerKind& kind : kMailerKinds) {
        if (kind.type == type) return kind;
    }
    // A type without a row falls back to the last one, so there is always a row to refer to.
    return kMailerKinds.back();
}

// The table below holds plain one-argument function pointers, so this wrapper and the next fix the
// mailer argument of the shared decoder.
std::optional<HistoryEntry> decodeInterMail(std::string_view bytes) {
    return decodeImFdEntry(bytes, ImFdMailer::InterMail);
}
std::optional<HistoryEntry> decodeFrontDoor(std::string_view bytes) {
    return decodeImFdEntry(bytes, ImFdMailer::FrontDoor);
}

// The reader's formats: the mailers' histories and the list as the rows of
// their kinds give them, then the files kept beside them, in the order
// --format lists them.
struct FormatRow {
    Format format;
    std::string_view name;
    std::size_t recordSize;  // 0: lines of text
    // Null for the text list, which has no binary records; decodeRecord tests for it before
    // calling.
    std::optional<HistoryEntry> (*decode)(std::string_view);
    // Null for formats that belong to no mailer kind; formatOfName skips those rows and knows
    // their names by other rules.
    const MailerKind* kind;  // the mailer kind whose history it is
};

// Names and sizes of the mailer formats are taken from their kind's row, so the two tables cannot
// drift apart. Row order matters twice: formatNames returns it, and formatOfName takes the first
// row that matches.
constexpr std::array<FormatRow, 6> kFormats = {{
    {Format::McMail, kindRow(MailerType::McMail).name, kindRow(MailerType::McMail).recordSize,
     decodeMcMailEntry, &kindRow(MailerType::McMail)},
    {Format::InterMail, kindRow(MailerType::InterMail).name,
     kindRow(MailerType::InterMail).recordSize, decodeInterMail, &kindRow(MailerType::InterMail)},
    {Format::FrontDoor, kindRow(MailerType::FrontDoor).name,
     kindRow(MailerType::FrontDoor).recordSize, decodeFrontDoor, &kindRow(MailerType::FrontDoor)},
    {Format::Lastcaller, "lastcaller", kLastcallerRecordSize, decodeLastcallerRecord, nullptr},
    {Format::AsciiList, kindRow(MailerType::Ascii).name, 0, nullptr, &kindRow(MailerType::Ascii)},
    {Format::Info, "info", lastcall_layout::kRecordBytes, decodeInfoRecord, nullptr},
}};

// Null when the format has no row; each caller turns that into an empty, zero or absent result.
const FormatRow* rowOf(Format format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

// Upper-casing lets the name rules below match whatever case the file system uses. Only '/'
// separates directories, and a path ending in one gives an empty name.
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
    // Demands at least one character between the two, which also keeps prefix and suffix from
    // overlapping in a short name.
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

// Expects the upper-cased base name from baseNameOf. Mailer histories are tried first, then the
// last-caller names, then the info files.
std::optional<Format> formatOfName(std::string_view name) {
    for (const FormatRow& row : kFormats) {
        if (row.kind == nullptr) continue;
        // Some kinds have one fixed file, compared whole; the others name a file per line, matched
        // by pattern.
        if (row.kind->pathIsFile ? name == row.kind->defaultPath
                                 : isLineFileName(row.kind->history, name)) {
            return row.format;
        }
    }
    for (const MailerKind& kind : kMailerKinds) {
        if (isLineFileName(kind.lastcaller, name)) return Format::Lastcaller;
    }
    if (threeDigitExtension(name, "RELAYDEX.")) return Format::Info;
    return std::nullopt;
}

// InterMail and FrontDoor both name a history INBOUND.HIS. FrontDoor keeps
// its task in byte 89 of the header and of every entry, where InterMail's
// header has a zero byte and its entries the end of the city text.
Format imOrFd(std::string_view firstBytes) {
    constexpr std::size_t kTaskOffset = history_layout::kFdTaskOffset;
    constexpr std::size_t kCityLengthOffset = history_layout::kImFdCityOffset;
    // A header with a task byte settles it at once. Too few bytes, or a zero there, leave the
    // question to the first entry.
    if (firstBytes.size() > kTaskOffset && firstBytes[kTaskOffset] != '\0') {
        return Format::FrontDoor;
    }
    const std::string_view entry = firstBytes.size() >= 2 * kImFdEntrySize
                                       ? firstBytes.substr(kImFdHeaderSize, kImFdEntrySize)
                                       : std::string_view{};
    // Without a whole first entry nothing speaks for FrontDoor, so InterMail is the answer.
    if (entry.empty()) return Format::InterMail;
    // A length beyond FrontDoor's city area cannot come from a FrontDoor entry.
    if (static_cast<unsigned char>(entry[kCityLengthOffset]) > history_layout::kFdCityArea) {
        return Format::InterMail;
    }
    // FrontDoor's task byte and seconds word, where InterMail keeps city text.
    const bool cityBytes =
        std::all_of(entry.begin() + kTaskOffset, entry.begin() + kTaskOffset + 3,
                    [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    return cityBytes ? Format::InterMail : Format::FrontDoor;
}

}  // namespace

std::string_view formatName(Format format) {
    const FormatRow* row = rowOf(format);
    return row != nullptr ? row->name : std::string_view{};
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const FormatRow& row : kFormats) names.emplace_back(row.name);
    return names;
}

// The comparison is exact, case included, unlike the matching of file names.
std::optional<Format> formatNamed(std::string_view name) {
    for (const FormatRow& row : kFormats) {
        if (row.name == name) return row.format;
    }
    return std::nullopt;
}

// Zero means either lines of text or a format without a row, so it must not be used as a divisor
// unchecked.
std::size_t recordSizeOf(Format format) {
    const FormatRow* row = rowOf(format);
    return row != nullptr ? row->recordSize : 0;
}

std::optional<HistoryEntry> decodeRecord(Format format, std::string_view bytes) {
    const FormatRow* row = rowOf(format);
    if (row == nullptr || row->decode == nullptr) return std::nullopt;
    return row->decode(bytes);
}

// "MCMAIL12.INH" gives 12 and "LASTCALL.007" gives 7; "INBOUND.HIS" gives nothing, as its
// extension is not digits.
std::optional<int> lineOfName(std::string_view path) {
    const std::string name = baseNameOf(path);
    for (const auto& [prefix, suffix] :
         {std::pair{"MCMAIL", ".INH"}, std::pair{"INBOUND.", ""}, std::pair{"LASTCALL.", ""},
          std::pair{"LASTC", ".FD"}, std::pair{"RELAYDEX.", ""}}) {
        const auto digits = digitsBetween(name, prefix, suffix);
        // The limit of three digits also keeps stoi from throwing on a number too large for an
        // int.
        if (digits && digits->size() <= 3) return std::stoi(std::string(*digits));
    }
    return std::nullopt;
}

// Evidence is weighed from strongest to weakest: the name, then the list's header line, then the
// size. An absent result means that none of them decided.
std::optional<Format> recogniseFormat(std::string_view path, std::uint64_t size,
                                      std::string_view firstBytes) {
    const std::string name = baseNameOf(path);
    // Has to precede the lookup by name, since two mailers share this name and only the content
    // can tell them apart.
    if (name == "INBOUND.HIS") return imOrFd(firstBytes);
    if (auto byName = formatOfName(name)) return byName;
    if (firstBytes.starts_with(kAsciiListHeaderLine1)) return Format::AsciiList;
    // Tested before the multiples below, so a file of exactly this size is taken as info even if
    // it would also divide into mailer entries.
    if (size == lastcall_layout::kRecordBytes) return Format::Info;
    const bool mcMail = size > 0 && size % kMcMailEntrySize == 0;
    // A header with no entries after it also counts.
    const bool imFd = size >= kImFdHeaderSize && (size - kImFdHeaderSize) % kImFdEntrySize == 0;
    if (mcMail && !imFd) return Format::McMail;
    if (imFd && !mcMail) return imOrFd(firstBytes);
    // Reached when the size fits neither layout or both; an ambiguous size is not guessed at.
    return std::nullopt;
}

// Turns a stored time into one number that sorts by time. The fields are not checked against the
// calendar, so a damaged date still gets a key.
std::uint32_t orderKey(const StoredTime& time) {
    // Days from 1970-01-01 of the proleptic Gregorian calendar.
    const int year = time.month <= 2 ? time.year - 1 : time.year;
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    // Months count from March as 0, so January is 10 and starts at day (1530 + 2) / 5 = 306.
    const int dayOfYear = (153 * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
    // A time stored without seconds counts as the start of its minute.
    const std::int64_t seconds =
        days * 86400 + time.hour * 3600 + time.minute * 60 + time.second.value_or(0);
    // Clamping keeps the order at the edges: times before 1970 all become 0 and those past the
    // 32-bit limit the largest key, where a bare cast would wrap round.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}

}  // namespace history
