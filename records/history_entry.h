#pragma once
// One entry of a mailer history, lastcaller file, ASCII list or info file as read back:
// views into the bytes it was decoded from (code page 437), numbers where the
// entry stores them, absent where it does not.

#include <cstdint>
#include <optional>
#include <string_view>

#include "codecs/timestamps.h"

namespace history {

enum class EntryKind { BbsCall, LocalLogin, UserDefined, MailerOwn };

// A local date and time as far as the entry stores it.
struct StoredTime {
    int year = 0;  // 0 with month: the entry keeps the day of the month only
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    std::optional<int> second;  // absent where only hh:mm is stored
    bool dayOfMonthOnly() const { return year == 0 && month == 0; }
    bool operator==(const StoredTime&) const = default;
};

inline StoredTime storedTimeOf(std::uint32_t stamp) {
    std::uint32_t seconds = 0;
    const Date date = UNPACKUNIX(stamp, seconds);
    return StoredTime{date.year,
                      date.month,
                      date.day,
                      static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds % 3600 / 60),
                      static_cast<int>(seconds % 60)};
}

// The four words a mailer keeps where a call keeps its numbers, as it shows them.
struct Address {
    std::uint32_t zone = 0;
    std::uint32_t net = 0;
    std::uint32_t node = 0;
    std::uint32_t point = 0;
};

struct HistoryEntry {
    EntryKind kind = EntryKind::MailerOwn;
    StoredTime login;
    std::optional<int> line;
    std::string_view name;  // a cut text keeps its ".."
    std::optional<int> age;
    std::string_view city;
    std::string_view flags;  // the eight letters D U R W Y N Q C or "-"; empty when not stored
    std::optional<std::uint32_t> bps;
    std::optional<std::uint32_t> securityLevel;
    std::optional<std::uint32_t> minutesOnline;
    std::optional<std::uint32_t> secondsOnline;
    std::optional<std::uint32_t> downloadCount;
    std::optional<std::uint32_t> downloadKilobytes;
    std::optional<std::uint32_t> downloadBytes;
    std::string_view downloadVolume;  // the list's size text, as shown
    // The two texts as stored: caller and city text.
    std::string_view text1;
    std::string_view text2;
    std::optional<Address> address;  // the mailer's own entries only
};

}  // namespace history
