#pragma once
// Reading back the entries the mailer writers append: McMail's 202-byte
// entries, InterMail's and FrontDoor's 102-byte header and entries, and their
// 84-byte lastcaller record. Each decoder takes the bytes of one record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mailer/history_layout.h"
#include "records/history_entry.h"

namespace history {

using history_layout::kImFdEntrySize;
using history_layout::kImFdHeaderSize;
using history_layout::kLastcallerRecordSize;
using history_layout::kMcMailEntrySize;

enum class ImFdMailer { InterMail, FrontDoor };

struct ImFdHeader {
    StoredTime created;
    std::string_view headerBytes;  // the eight bytes from the mailer's configuration
    std::optional<int> task;       // FrontDoor only
};

// Absent when `bytes` is not one whole record.
std::optional<HistoryEntry> decodeMcMailEntry(std::string_view bytes);
std::optional<HistoryEntry> decodeImFdEntry(std::string_view bytes, ImFdMailer mailer);
std::optional<ImFdHeader> decodeImFdHeader(std::string_view bytes, ImFdMailer mailer);
// The first 84 bytes of a lastcaller file; what follows is the mailer's.
std::optional<HistoryEntry> decodeLastcallerRecord(std::string_view bytes);

// The login time of a whole record alone, for ordering many quickly.
StoredTime imFdLoginTime(std::string_view bytes);
StoredTime mcMailLoginTime(std::string_view bytes);

// What in a whole record no writer makes (a month 13, seconds that do not fit
// the minutes, a length beyond its area): the damage in words, empty when
// there is none. The mailers' own entries are judged by their time alone.
std::string mcMailDamage(std::string_view bytes);
std::string imFdDamage(std::string_view bytes, ImFdMailer mailer);
// The entry of a record without damage; absent with its damage otherwise.
std::optional<HistoryEntry> decodeSoundImFdEntry(std::string_view bytes, ImFdMailer mailer,
                                                 std::string& damage);
// A time no writer stores: a date before 1970 or after 2106, a month 13, a
// 31 April, an hour 24.
std::string timeDamage(const StoredTime& time);

}  // namespace history
