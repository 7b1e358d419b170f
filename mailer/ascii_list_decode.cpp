#include "mailer/ascii_list_decode.h"

#include "codecs/text_view.h"
#include "mailer/ascii_list.h"

namespace history {
namespace {

// A column of the list, by its 1-based first and last character.
std::string_view column(std::string_view line, std::size_t first, std::size_t last) {
    return line.substr(first - 1, last - first + 1);
}

std::optional<std::uint32_t> number(std::string_view text) {
    return text::digitsValue(blanksTrimmed(text));
}

bool blankAt(std::string_view line, std::initializer_list<std::size_t> columns) {
    for (std::size_t at : columns) {
        if (line[at - 1] != ' ') return false;
    }
    return true;
}

bool isClock(std::string_view text) {
    return text.size() == 5 && text[2] == ':' && text::digitsValue(text.substr(0, 2)) &&
           text::digitsValue(text.substr(3, 2));
}

}  // namespace

bool isAsciiListHeaderLine(std::string_view line) {
    return line == kAsciiListHeaderLine1 || line == kAsciiListHeaderLine2;
}

std::optional<HistoryEntry> decodeAsciiListLine(std::string_view line) {
    if (line.size() != kAsciiEntryWidth) return std::nullopt;
    if (!blankAt(line, {3, 53, 59, 64, 71})) return std::nullopt;
    const auto day = number(column(line, 1, 2));
    const std::string_view clock = column(line, 54, 58);
    const std::string_view flags = column(line, 72, 79);
    if (!day || !isClock(clock) || !text::isFlagLetters(flags)) return std::nullopt;
    // A day or a time of day no writer makes is no entry either.
    const std::uint32_t hour = *text::digitsValue(clock.substr(0, 2));
    const std::uint32_t minute = *text::digitsValue(clock.substr(3, 2));
    if (*day < 1 || *day > 31 || hour > 23 || minute > 59) return std::nullopt;

    HistoryEntry entry;
    entry.login.day = static_cast<int>(*day);
    entry.login.hour = static_cast<int>(hour);
    entry.login.minute = static_cast<int>(minute);
    const std::string_view prefix = column(line, 4, 7);
    const bool call = (prefix == "OnL@" || prefix == "Loc@") && column(line, 31, 32) == " (" &&
                      column(line, 35, 36) == ") ";
    if (call) {
        entry.kind = prefix == "Loc@" ? EntryKind::LocalLogin : EntryKind::BbsCall;
        entry.securityLevel = number(column(line, 8, 13));
        entry.name = blanksTrimmed(column(line, 14, 30));
        const auto age = number(column(line, 33, 34));
        if (age) entry.age = static_cast<int>(*age);
    } else {
        entry.kind = EntryKind::UserDefined;
        entry.securityLevel = number(column(line, 4, 13));
        entry.name = blanksTrimmed(column(line, 14, 36));
    }
    entry.city = blanksTrimmed(column(line, 37, 52));
    entry.minutesOnline = number(column(line, 60, 63));
    entry.downloadVolume = blanksTrimmed(column(line, 65, 70));
    entry.flags = flags;
    entry.text1 = entry.name;
    entry.text2 = entry.city;
    return entry;
}

}  // namespace history
