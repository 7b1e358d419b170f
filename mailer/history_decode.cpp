#include "mailer/history_decode.h"

#include "codecs/byte_cursor.h"
#include "codecs/text_view.h"
#include "codecs/timestamps.h"

namespace history {
namespace {

using history_layout::kCallerArea;
using history_layout::kFdCityArea;
using history_layout::kFdTaskOffset;
using history_layout::kHeaderBytesSize;
using history_layout::kImCityArea;
using history_layout::kMcMailTextArea;
constexpr std::string_view kRemotePrefix = "OnL";
constexpr std::string_view kLocalPrefix = "Loc";

StoredTime dateTimeRecord(ByteCursor& in) {
    StoredTime time;
    time.year = static_cast<int>(in.u16());
    time.month = static_cast<int>(in.u16());
    time.day = static_cast<int>(in.u16());
    time.hour = static_cast<int>(in.u16());
    time.minute = static_cast<int>(in.u16());
    time.second = static_cast<int>(in.u16());
    return time;
}

int twoDigits(std::string_view text, std::size_t at) {
    const auto value = text::digitsValue(text.substr(at, 2));
    return value ? static_cast<int>(*value) : 0;
}

// McMail's "05 Mar 1996" and "14:07"; a field that is not of that form gives zeros.
StoredTime mcMailTime(std::string_view date, std::string_view clock) {
    StoredTime time;
    if (date.size() == 11) {
        time.day = twoDigits(date, 0);
        for (std::size_t m = 0; m < monthNames.size(); ++m) {
            if (date.substr(3, 3) == monthNames[m]) time.month = static_cast<int>(m) + 1;
        }
        time.year = static_cast<int>(text::digitsValue(date.substr(7, 4)).value_or(0));
    }
    if (clock.size() == 5 && clock[2] == ':') {
        time.hour = twoDigits(clock, 0);
        time.minute = twoDigits(clock, 3);
    }
    return time;
}

bool allZero(std::initializer_list<std::uint32_t> values) {
    for (std::uint32_t value : values) {
        if (value != 0) return false;
    }
    return true;
}

// "OnL:..." or "Loc:..." (IM/FD) and "OnL@..." or "Loc@..." (McMail): the
// kind of a call and the text behind the prefix.
std::optional<EntryKind> callPrefix(std::string_view text, char separator) {
    if (text.size() < 4 || text[3] != separator) return std::nullopt;
    if (text.substr(0, 3) == kRemotePrefix) return EntryKind::BbsCall;
    if (text.substr(0, 3) == kLocalPrefix) return EntryKind::LocalLogin;
    return std::nullopt;
}

// "City (D-R-----)", or "(D-R-----)" for an empty city; a city text cut short
// keeps its whole self and has no flags.
void splitCityAndFlags(std::string_view text, HistoryEntry& entry) {
    constexpr std::size_t kFlagsPart = 10;  // "(" eight letters ")"
    entry.city = text;
    if (text.size() < kFlagsPart || text.back() != ')') return;
    const std::string_view part = text.substr(text.size() - kFlagsPart);
    if (part.front() != '(' || !text::isFlagLetters(part.substr(1, 8))) return;
    std::string_view city = text.substr(0, text.size() - kFlagsPart);
    if (!city.empty()) {
        if (city.back() != ' ') return;
        city.remove_suffix(1);
    }
    entry.flags = part.substr(1, 8);
    entry.city = city;
}

// The name and the age in brackets of a caller text ("Name (34)"); a text
// cut short keeps its whole self as the name and has no age.
void splitNameAndAge(std::string_view text, HistoryEntry& entry) {
    entry.name = text;
    entry.age.reset();
    if (text.empty() || text.back() != ')') return;
    const std::size_t open = text.rfind(" (");
    if (open == std::string_view::npos) return;
    const auto age = text::digitsValue(text.substr(open + 2, text.size() - open - 3));
    if (!age) return;
    entry.name = text.substr(0, open);
    entry.age = static_cast<int>(*age);
}

// The four words an InterMail or FrontDoor record opens its numbers with:
// a call's security, bps, minutes and kilobytes, or the mailer's own address.
struct CallWords {
    std::uint32_t security = 0;
    std::uint32_t bps = 0;
    std::uint32_t minutes = 0;
    std::uint32_t kilobytes = 0;
};

Address addressOf(const CallWords& words) {
    return Address{words.security, words.bps, words.minutes, words.kilobytes};
}

// Name, age, city and flags of a call ("OnL:"/"Loc:" texts), or the two
// texts of a user-defined entry as they stand, with the call's numbers.
void fillCall(HistoryEntry& entry, std::string_view caller, std::string_view city,
              std::optional<EntryKind> call, const CallWords& words) {
    if (call) {
        entry.kind = *call;
        splitNameAndAge(caller.substr(4), entry);
        splitCityAndFlags(city, entry);
    } else {
        entry.kind = EntryKind::UserDefined;
        entry.name = caller;
        entry.city = city;
    }
    entry.securityLevel = words.security;
    entry.bps = words.bps;
    entry.minutesOnline = words.minutes;
    entry.downloadKilobytes = words.kilobytes;
}

}  // namespace

std::optional<HistoryEntry> decodeMcMailEntry(std::string_view bytes) {
    if (bytes.size() != kMcMailEntrySize) return std::nullopt;
    ByteCursor in(bytes);
    in.skip(2);
    const std::uint32_t bps = in.u32();
    const std::uint32_t downloadCount = in.u32();
    const std::uint32_t downloadBytes = in.u32();
    const std::string_view flags = blanksTrimmed(in.counted(kMcMailTextArea));
    const std::string_view connection = blanksTrimmed(in.counted(kMcMailTextArea));
    const std::string_view city = blanksTrimmed(in.counted(kMcMailTextArea));
    const std::string_view caller = blanksTrimmed(in.counted(kMcMailTextArea));
    const std::string_view clock = in.counted(5);
    const std::uint32_t minutes = in.u16();
    in.skip(4);
    const std::string_view date = in.counted(11);
    if (in.failed()) return std::nullopt;

    HistoryEntry entry;
    entry.login = mcMailTime(date, clock);
    entry.text1 = caller;
    entry.text2 = city;
    const std::optional<EntryKind> call = callPrefix(connection, '@');
    const auto security = call ? text::digitsValue(connection.substr(4)) : std::nullopt;
    const bool userDefined = connection.empty() && flags == "--------" &&
                             allZero({bps, downloadCount, downloadBytes, minutes});
    if (!security && !userDefined) return entry;
    entry.kind = userDefined ? EntryKind::UserDefined : *call;
    if (userDefined) {
        entry.name = caller;
    } else {
        splitNameAndAge(caller, entry);
        entry.securityLevel = *security;
    }
    entry.city = city;
    entry.flags = flags;
    entry.bps = bps;
    entry.minutesOnline = minutes;
    entry.downloadCount = downloadCount;
    entry.downloadBytes = downloadBytes;
    entry.downloadKilobytes = downloadBytes / 1024;
    return entry;
}

std::optional<HistoryEntry> decodeImFdEntry(std::string_view bytes, ImFdMailer mailer) {
    if (bytes.size() != kImFdEntrySize) return std::nullopt;
    ByteCursor in(bytes);
    HistoryEntry entry;
    entry.login = dateTimeRecord(in);
    const CallWords words{in.u16(), in.u16(), in.u16(), in.u16()};
    const std::string_view caller = blanksTrimmed(in.counted(kCallerArea));
    std::string_view city;
    std::uint32_t seconds = 0;
    if (mailer == ImFdMailer::InterMail) {
        city = blanksTrimmed(in.counted(kImCityArea));
    } else {
        city = blanksTrimmed(in.counted(kFdCityArea));
        entry.line = static_cast<int>(in.u8());
        seconds = in.u16();
    }
    in.skip(4);
    const std::uint32_t downloadBytes = in.u32();
    const std::uint32_t downloadCount = in.u16();
    if (in.failed()) return std::nullopt;

    entry.text1 = caller;
    entry.text2 = city;
    const std::optional<EntryKind> call = callPrefix(caller, ':');
    const bool userDefined =
        !call && allZero({words.security, words.bps, words.minutes, words.kilobytes, seconds,
                          downloadBytes, downloadCount});
    if (!call && !userDefined) {
        entry.address = addressOf(words);
        return entry;
    }
    fillCall(entry, caller, city, call, words);
    if (mailer == ImFdMailer::FrontDoor) entry.secondsOnline = seconds;
    entry.downloadBytes = downloadBytes;
    entry.downloadCount = downloadCount;
    return entry;
}

std::optional<ImFdHeader> decodeImFdHeader(std::string_view bytes, ImFdMailer mailer) {
    if (bytes.size() != kImFdHeaderSize) return std::nullopt;
    ByteCursor in(bytes);
    ImFdHeader header;
    header.created = dateTimeRecord(in);
    header.headerBytes = in.bytes(kHeaderBytesSize);
    if (mailer == ImFdMailer::FrontDoor) {
        in.skip(kFdTaskOffset - 12 - kHeaderBytesSize);
        header.task = static_cast<int>(in.u8());
    }
    if (in.failed()) return std::nullopt;
    return header;
}

std::optional<HistoryEntry> decodeLastcallerRecord(std::string_view bytes) {
    if (bytes.size() < kLastcallerRecordSize) return std::nullopt;
    ByteCursor in(bytes.substr(0, kLastcallerRecordSize));
    const std::string_view caller = blanksTrimmed(in.counted(kCallerArea));
    const std::string_view city = blanksTrimmed(in.counted(kImCityArea));
    const CallWords words{in.u16(), in.u16(), in.u16(), in.u16()};
    const std::uint32_t login = in.u32();
    if (in.failed()) return std::nullopt;

    HistoryEntry entry;
    entry.login = storedTimeOf(login);
    entry.text1 = caller;
    entry.text2 = city;
    const std::optional<EntryKind> call = callPrefix(caller, ':');
    if (!call && !allZero({words.security, words.bps, words.minutes, words.kilobytes})) {
        entry.address = addressOf(words);
        return entry;
    }
    fillCall(entry, caller, city, call, words);
    return entry;
}

}  // namespace history
