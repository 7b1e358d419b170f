#pragma once
// Reading back the entries the mailer writers append: McMail's 202-byte
// entries, InterMail's and FrontDoor's 102-byte header and entries, and their
// 84-byte lastcaller record. Each decoder takes the bytes of one record.

#include <cstddef>
#include <optional>
#include <string_view>

#include "codecs/history_entry.h"

namespace history {

inline constexpr std::size_t kMcMailEntrySize = 202;
inline constexpr std::size_t kImFdEntrySize = 102;
inline constexpr std::size_t kImFdHeaderSize = 102;
inline constexpr std::size_t kLastcallerRecordSize = 84;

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

}  // namespace history
