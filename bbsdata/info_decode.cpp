/*
 * Turns the 140 raw bytes of a lastcall record back into a history entry. Each field is cut out by
 * its layout offset and width and read through a cursor of its own, so no read depends on another.
 * Durations, kind and the two text fields are derived from values already decoded.
 */
#include "bbsdata/info_decode.h"

#include <array>
#include <string>

#include "bbsdata/lastcall_layout.h"
#include "codecs/byte_cursor.h"
#include "codecs/text.h"
#include "codecs/text_view.h"
#include "codecs/timestamps.h"

namespace history {
namespace {

using namespace lastcall_layout;

// The record stores the flags as a byte; the entry shows them as letters.
std::string_view flagLetters(std::uint32_t flags) {
    // Built once on the first call and kept until the program ends, so the returned view stays
    // valid.
    static const std::array<std::string, 256> letters = [] {
        std::array<std::string, 256> table;
        for (unsigned value = 0; value < table.size(); ++value) table[value] = ATTR2STR(value);
        return table;
    }();
    return letters[flags & 0xFFu];
}

ByteCursor at(std::string_view record, Field field) {
    return ByteCursor(record.substr(field.offset, field.width));
}

}  // namespace

std::optional<HistoryEntry> decodeInfoRecord(std::string_view bytes) {
    // Every field cut below relies on this exact size.
    if (bytes.size() != kRecordBytes) return std::nullopt;
    HistoryEntry entry;
    // One byte of the field holds the length: 36 bytes leave at most 35 for text.
    entry.name = blanksTrimmed(at(bytes, kName).counted(kName.width - 1));
    entry.city = blanksTrimmed(at(bytes, kCity).counted(kCity.width - 1));
    // 288 in the record becomes 28800 bps.
    entry.bps = at(bytes, kSpeed).u16() * 100;
    entry.age = static_cast<int>(at(bytes, kAge).u8());
    entry.line = static_cast<int>(at(bytes, kLine).u8());
    const std::uint32_t login = at(bytes, kLogin).u32();
    const std::uint32_t logout = at(bytes, kLogout).u32();
    entry.login = storedTimeOf(login);
    entry.secondsOnline = secondsOnline(login, logout);
    entry.minutesOnline = *entry.secondsOnline / 60;
    entry.securityLevel = at(bytes, kSecurity).u16();
    entry.flags = flagLetters(at(bytes, kFlags).u8());
    entry.kind = *entry.bps == 0 ? EntryKind::LocalLogin : EntryKind::BbsCall;
    entry.text1 = entry.name;
    entry.text2 = entry.city;
    return entry;
}

}  // namespace history
