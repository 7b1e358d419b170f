/*
 * Finds the last stored call of one line and shows it as status lines. readLastCall loads the
 * whole file, checks the signature at its start, walks the 140-byte records and decodes the last
 * one that carries the line number. A step that finds nothing usable reports why and yields no
 * value, and the steps after it are left out. reportCall works from the decoded record alone and
 * reads no file.
 */
#include "bbsdata/lastcall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbsdata/lastcall_layout.h"
#include "codecs/byte_cursor.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace {

// Room for 228 whole records of 140 bytes.
constexpr std::uint64_t kMaxLastcallBytes = 32000;
constexpr std::uint32_t kLastcallSignature = 50469534;

using namespace lastcall_layout;

// A field of a whole record; a record is always kRecordBytes long here.
std::string_view fieldOf(std::string_view record, Field field) {
    return ByteCursor(record).seek(field.offset).bytes(field.width);
}

std::uint32_t numberOf(std::string_view record, Field field) {
    return ByteCursor(record).seek(field.offset).unsignedUpTo(field.width);
}

// The length byte never reaches past the field's own area.
std::string textOf(std::string_view record, Field field) {
    return trimBlanks(decodeCounted(fieldOf(record, field)));
}

void fillCaller(CallerRecord& caller, std::string_view record) {
    caller.userName = textOf(record, kName);
    // The record counts in hundreds: 24 means 2400 bps, and 0 is later shown as a local login.
    caller.bps = numberOf(record, kSpeed) * 100;
    caller.line = static_cast<int>(numberOf(record, kLine));
    caller.loginTime = numberOf(record, kLogin);
    caller.logoutTime = numberOf(record, kLogout);
    caller.callFlags = static_cast<int>(numberOf(record, kFlags));
    caller.city = textOf(record, kCity);
    caller.securityLevel = static_cast<int>(numberOf(record, kSecurity));
    caller.age = static_cast<int>(numberOf(record, kAge));
    // An owned copy, because `record` points into the buffer that readLastCall drops on return.
    caller.rawRecord = std::string(record);
}

// The whole lastcall file, or absent when it is missing, locked or too big.
std::optional<std::string> readLastcallFile(StatusContext& run, const std::string& path) {
    platform::OpenFile file;
    const std::optional<std::uint64_t> size = openSizedReported(
        run, path,
        {.missing = "? Unable to locate lastcall data file " + path,
         .opening = "- Opening lastcall data file " + path,
         .locked = "? Unable to open lastcall data file " + path + ", it's locked"},
        file);
    if (!size) return std::nullopt;
    // The size is checked before the content is read into memory.
    if (*size > kMaxLastcallBytes) {
        file.close();
        STDOUT(run, "? LastCall " + path + " is too big, skipped");
        return std::nullopt;
    }
    return readWholeAndClose(run, file, *size, 5, "- Closing lastcall data file");
}

// The call of the last record of `line`; absent when there is none.
std::optional<CallerRecord> findLastCall(StatusContext& run, std::string_view bytes, int line) {
    // Only the signature in the first record is looked at; it stands for the whole file.
    if (numberOf(bytes, kSignature) != kLastcallSignature) {
        STDOUT(run, "? LastCall ID does not fit this version of Relaydex, skipped");
        return std::nullopt;
    }
    std::optional<std::string_view> lastOfLine;
    // A cut-off record at the end is passed over: 300 bytes give records at 0 and 140, since 280 +
    // 140 is past the end.
    for (std::size_t start = 0; start + kRecordBytes <= bytes.size(); start += kRecordBytes) {
        std::string_view record = bytes.substr(start, kRecordBytes);
        if (static_cast<int>(numberOf(record, kLine)) == line) lastOfLine = record;
    }
    if (!lastOfLine) {
        STDOUT(run, "? Could not find any call of line " + numberText(line, 3) +
                        " in lastcall data file");
        return std::nullopt;
    }
    CallerRecord caller;
    fillCaller(caller, *lastOfLine);
    return caller;
}

std::string dateAndTime(std::uint32_t stamp) {
    std::uint32_t seconds = 0;
    // A statement of its own, because `seconds` must be filled before SECS2STR reads it; among the
    // arguments of one call the order would be open.
    Date date = UNPACKUNIX(stamp, seconds);
    return TIME2STR(date, SECS2STR(seconds));
}

}  // namespace

// Absent fields count as 0 or empty text, so an absent speed shows as Local.
void reportCall(StatusContext& run, const CallerRecord& caller) {
    const std::int64_t length =
        secondsOnline(caller.loginTime.value_or(0), caller.logoutTime.value_or(0));

    const std::uint32_t bps = caller.bps.value_or(0);
    STDOUT(run, "+ Last caller on line " + numberText(caller.line.value_or(0), 3) + " was:");
    STDOUT(run, "+   Name  : " + caller.userName.value_or(""));
    STDOUT(run, "+   City  : " + caller.city.value_or(""));
    STDOUT(run, "+   Age   : " + numberText(caller.age.value_or(0), 3));
    STDOUT(run, "+   Sec   : " + numberText(caller.securityLevel.value_or(0), 5));
    STDOUT(run, "+   Bps   : " + (bps == 0 ? std::string("Local") : numberText(bps, 5)));
    STDOUT(run, "+   LogIn : " + dateAndTime(caller.loginTime.value_or(0)));
    STDOUT(run, "+   LogOut: " + dateAndTime(caller.logoutTime.value_or(0)));
    // Whole minutes, rounded down: 150 seconds show as 2.
    STDOUT(run, "+   Length: " + numberText(length / 60, 4) + " minute(s)");
}

std::optional<CallerRecord> readLastCall(StatusContext& context, const std::string& lastcallFile,
                                         int line) {
    std::optional<std::string> bytes = readLastcallFile(context, lastcallFile);
    if (!bytes) return std::nullopt;
    return findLastCall(context, *bytes, line);
}
