/*
 * Takes a list line apart by the fixed columns of the writer's own layout and builds a history
 * entry from them. Width, separating blanks, day, clock and flags must hold before a field is
 * stored, and a line that fails gives no entry. The prefix and the age brackets then decide
 * whether the columns up to the city are read as a call or as a user-defined entry.
 */
#include "mailer/ascii_list_decode.h"

#include "codecs/text_view.h"
#include "mailer/ascii_list.h"

namespace history {
namespace {

namespace columns = ascii_columns;

// A column of the list, as the list writer places it.
std::string_view column(std::string_view line, layout::Field field) {
    return line.substr(field.offset, field.width);
}

std::optional<std::uint32_t> number(std::string_view text) {
    return text::digitsValue(blanksTrimmed(text));
}

bool blanksBetweenColumns(std::string_view line) {
    for (layout::Field blank : columns::kBlanks) {
        if (line[blank.offset] != ' ') return false;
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
    // The width comes first: the blank test and the column cuts below use fixed offsets and do not
    // look at the length themselves.
    if (line.size() != kAsciiEntryWidth) return std::nullopt;
    if (!blanksBetweenColumns(line)) return std::nullopt;
    const auto day = number(column(line, columns::kDay));
    const std::string_view clock = column(line, columns::kClock);
    const std::string_view flags = column(line, columns::kFlags);
    // isClock has shown both halves of the clock to be numbers, so their values are dereferenced
    // below without a test.
    if (!day || !isClock(clock) || !text::isFlagLetters(flags)) return std::nullopt;
    // A day or a time of day no writer makes is no entry either.
    const std::uint32_t hour = *text::digitsValue(clock.substr(0, 2));
    const std::uint32_t minute = *text::digitsValue(clock.substr(3, 2));
    if (*day < 1 || *day > 31 || hour > 23 || minute > 59) return std::nullopt;

    HistoryEntry entry;
    entry.login.day = static_cast<int>(*day);
    entry.login.hour = static_cast<int>(hour);
    entry.login.minute = static_cast<int>(minute);
    const std::string_view prefix = column(line, columns::kPrefix);
    // All three marks are needed, since a user-defined security and name run across the same
    // columns and could hold one of them by chance.
    const bool call = (prefix == "OnL@" || prefix == "Loc@") &&
                      column(line, columns::kAgeOpen) == " (" &&
                      column(line, columns::kAgeClose) == ") ";
    if (call) {
        entry.kind = prefix == "Loc@" ? EntryKind::LocalLogin : EntryKind::BbsCall;
        entry.securityLevel = number(column(line, columns::kCallSecurity));
        entry.name = blanksTrimmed(column(line, columns::kCallName));
        const auto age = number(column(line, columns::kAge));
        // An age that is no number leaves the age absent; the line still counts as a call.
        if (age) entry.age = static_cast<int>(*age);
    } else {
        entry.kind = EntryKind::UserDefined;
        entry.securityLevel = number(column(line, columns::kUserSecurity));
        entry.name = blanksTrimmed(column(line, columns::kUserName));
    }
    entry.city = blanksTrimmed(column(line, columns::kCity));
    entry.minutesOnline = number(column(line, columns::kMinutes));
    entry.downloadVolume = blanksTrimmed(column(line, columns::kDownloaded));
    entry.flags = flags;
    // For a call this is the bare name, without prefix or age.
    entry.text1 = entry.name;
    entry.text2 = entry.city;
    return entry;
}

}  // namespace history
