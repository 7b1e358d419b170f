/*
 * Builds one fixed-size McMail entry from a caller record and appends it to the inbound history.
 * ADDTOMCHIS opens the file first, and only then has buildEntry lay out the whole entry in memory,
 * so that it can be written in one piece. The target's afterEntry callback travels along in an
 * EntryCommit.
 */
#include "mailer/mcmail_history.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/binary.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "mailer/caller_fields.h"
#include "mailer/entry_at_end.h"
#include "mailer/history_layout.h"
#include "mailer/whole_write.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace {

namespace field = history_layout::mcmail_entry;
using layout::put;

constexpr std::size_t kTextArea = history_layout::kMcMailTextArea;

// The range check guards the table index; a month outside 1 to 12 still yields three characters,
// as the date text expects.
std::string monthName(int month) {
    if (month < 1 || month > 12) return "???";
    return std::string(monthNames[static_cast<std::size_t>(month - 1)]);
}

// Area: the fitted text as it is; length byte: the fitted text without its
// surrounding blanks.
std::string textField(std::string_view text) {
    const std::string fitted = MAKELEN(text, static_cast<int>(kTextArea));
    return encodeCounted(fitted, trimBlanks(fitted).size(), kTextArea);
}

// Absent numbers and texts fall back to zero or empty, so an incomplete record still gives a
// full-sized entry. An absent logout time takes the login time, which makes both stamps equal.
std::string buildEntry(const CallerRecord& caller, bool userDefined) {
    const std::uint64_t bps = caller.bps.value_or(0);
    const std::uint32_t loginTime = caller.loginTime.value_or(0);
    std::uint32_t loginSeconds = 0;
    const Date loginDate = UNPACKUNIX(loginTime, loginSeconds);
    const std::uint32_t online = secondsOnline(loginTime, caller.logoutTime.value_or(loginTime));

    const std::string name = caller.userName.value_or("");
    std::string connection;
    std::string callerText = name;
    // A user-defined entry keeps the connection text empty and the name bare. Otherwise a call
    // with bps 0 and security level 50 gives "Loc@50", and age 34 adds " (34)" to the name.
    if (!userDefined) {
        connection = (bps == 0 ? "Loc@" : "OnL@") + digits(unsignedOf(caller.securityLevel));
        callerText += " (" + digits(unsignedOf(caller.age)) + ")";
    }
    const std::string clock = SECS2STR(loginSeconds).substr(0, 5);
    const std::string date = STRZERO(loginDate.day, 2) + " " + monthName(loginDate.month) + " " +
                             STRZERO(loginDate.year, 4);

    // Starts as all NULs, so bytes that no field below fills stay zero.
    std::string entry(field::kSize, '\0');
    put(entry, field::kBps, DEC2BIN(bps, 4));
    put(entry, field::kDownloadCount, DEC2BIN(unsignedOf(caller.downloadCount), 4));
    put(entry, field::kDownloadBytes,
        DEC2BIN(std::uint64_t{caller.downloadKilobytes.value_or(0)} * 1024, 4));
    put(entry, field::kFlags,
        textField(ATTR2STR(static_cast<unsigned>(unsignedOf(caller.callFlags)))));
    put(entry, field::kConnection, textField(connection));
    put(entry, field::kCity, textField(caller.city.value_or("")));
    put(entry, field::kCaller, textField(callerText));
    // One byte of the field holds the length, which leaves width - 1 for the text; the date below
    // works the same way.
    put(entry, field::kClock, encodeCounted(clock, clock.size(), field::kClock.width - 1));
    // Whole minutes, rounded down: 119 seconds are stored as 1.
    put(entry, field::kMinutes, DEC2BIN(online / 60, 2));
    put(entry, field::kDate, encodeCounted(date, date.size(), field::kDate.width - 1));
    return entry;
}

}  // namespace

bool ADDTOMCHIS(StatusContext& run, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined) {
    const std::string& historyFile = target.historyFile;
    // Keeps a pointer to the target's callback, not a copy, so `target` must outlive it. A failed
    // open returns without running the callback.
    mailer::EntryCommit commit(target.afterEntry);
    STDOUT(run, "+ Attempting to add entry to McMail's inbound history");
    platform::OpenFile file;
    if (!openReported(
            run, historyFile,
            {.missing = "? Could not find McMail's inbound history " + historyFile,
             .opening = "- Opening McMail's inbound history " + historyFile,
             .locked = "? Unable to open inbound history " + historyFile + ", it's locked"},
            file, mailer::openForAppending)) {
        return false;
    }
    platform::seekFile(file.handle, 0, platform::SeekFrom::End);
    const std::string entry = buildEntry(caller, userDefined);
    mailer::appendToHistory(run, commit, file, entry, target, "inbound history " + historyFile);
    STDOUT(run, "- Closing McMail's inbound history");
    return true;
}
