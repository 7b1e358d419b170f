#include "bbsdata/lastcall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbsdata/lastcall_layout.h"
#include "bbsdata/open_file.h"
#include "bbsdata/userbase.h"
#include "codecs/binary.h"
#include "codecs/shared_open.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "mailer/writers.h"
#include "platform/files.h"
#include "run/run.h"
#include "run/termination.h"
#include "status/hints.h"
#include "status/status_line.h"

namespace {

constexpr std::uint64_t kMaxLastcallBytes = 32000;
constexpr std::uint32_t kLastcallSignature = 50469534;
constexpr std::uint64_t kMaxInfoFileBytes = 140;

using namespace lastcall_layout;

// A field of a whole record; a record is always kRecordBytes long here.
std::string_view fieldOf(std::string_view record, Field field) {
    return record.substr(field.offset, field.width);
}

std::uint32_t numberOf(std::string_view record, Field field) {
    return BIN2DEC(fieldOf(record, field), static_cast<int>(field.width));
}

// The length byte never reaches past the field's own area.
std::string textOf(std::string_view record, Field field) {
    return trimBlanks(decodeCounted(fieldOf(record, field)));
}

void fillCaller(CallerRecord& caller, std::string_view record) {
    caller.userName = textOf(record, kName);
    caller.bps = numberOf(record, kSpeed) * 100;
    caller.line = static_cast<int>(numberOf(record, kLine));
    caller.loginTime = numberOf(record, kLogin);
    caller.logoutTime = numberOf(record, kLogout);
    caller.callFlags = static_cast<int>(numberOf(record, kFlags));
    caller.city = textOf(record, kCity);
    caller.securityLevel = static_cast<int>(numberOf(record, kSecurity));
    caller.age = static_cast<int>(numberOf(record, kAge));
    caller.rawRecord = std::string(record);
}

// All `size` bytes of the file, closed after `closing` is shown; a short read
// ends the run.
std::string readWhole(Run& run, OpenFile& file, std::uint64_t size, const char* closing) {
    STDOUT(run, "- Reading " + numberText(static_cast<std::int64_t>(size), 5) + " bytes from file");
    std::string bytes = platform::readBytes(file.handle, static_cast<std::size_t>(size));
    if (bytes.size() < size) endOnReadError(run, file);
    STDOUT(run, closing);
    file.close();
    return bytes;
}

// The whole lastcall file, or absent when it is missing, locked or too big.
std::optional<std::string> readLastcallFile(Run& run, const std::string& path) {
    if (!platform::fileExists(path)) {
        STDOUT(run, "? Unable to locate lastcall data file " + path);
        hintUnmappedDrive(run, path);
        return std::nullopt;
    }
    STDOUT(run, "- Opening lastcall data file " + path);
    OpenFile file(SOPEN(path, 0));
    const std::optional<std::uint64_t> size = file.size();
    if (!size) {
        file.close();
        STDOUT(run, "? Unable to open lastcall data file " + path + ", it's locked");
        return std::nullopt;
    }
    if (*size > kMaxLastcallBytes) {
        file.close();
        STDOUT(run, "? LastCall " + path + " is too big, skipped");
        return std::nullopt;
    }
    return readWhole(run, file, *size, "- Closing lastcall data file");
}

// Fills the caller record from the last record of `line`; false when there is none.
bool findLastCall(Run& run, std::string_view bytes, int line) {
    if (numberOf(bytes, kSignature) != kLastcallSignature) {
        STDOUT(run, "? LastCall ID does not fit this version of Relaydex, skipped");
        return false;
    }
    std::optional<std::string_view> lastOfLine;
    for (std::size_t start = 0; start + kRecordBytes <= bytes.size(); start += kRecordBytes) {
        std::string_view record = bytes.substr(start, kRecordBytes);
        if (static_cast<int>(numberOf(record, kLine)) == line) lastOfLine = record;
    }
    if (lastOfLine) fillCaller(run.caller, *lastOfLine);
    if (!run.caller.userName) {
        STDOUT(run, "? Could not find any call of line " + numberText(line, 3) +
                        " in lastcall data file");
        return false;
    }
    return true;
}

std::string dateAndTime(std::uint32_t stamp) {
    std::uint32_t seconds = 0;
    Date date = UNPACKUNIX(stamp, seconds);
    return TIME2STR(date, SECS2STR(seconds));
}

void reportCall(Run& run, const CallerRecord& caller) {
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
    STDOUT(run, "+   Length: " + numberText(length / 60, 4) + " minute(s)");
}

// The raw record of the call added last, or "" when the info file gives none.
std::string readInfoFile(Run& run, const std::string& name) {
    if (!platform::fileExists(name)) {
        STDOUT(run, "- No infofile about last entry present");
        return {};
    }
    STDOUT(run, "- Found infofile about last entry to inbound history, checking");
    OpenFile file(SOPEN(name, 0));
    const std::optional<std::uint64_t> size = file.size();
    if (!size) {
        file.close();
        STDOUT(run, "? Unable to open infofile " + name + ", it's locked");
        return {};
    }
    if (*size > kMaxInfoFileBytes) {
        file.close();
        STDOUT(run, "? Infofile " + name + " is not from Relaydex, skipped");
        return {};
    }
    return readWhole(run, file, *size, "- Closing lastuser infofile");
}

// The info file's new content, written and on the disk before the entry is
// added, so that only a rename is left to do once the entry is in.
struct PendingInfoFile {
    int handle = -1;
    std::string path;    // the temporary file until committed
    std::string target;  // the info file's own name; a link there is replaced, not followed
    ~PendingInfoFile() {
        if (handle >= 0) platform::closeFile(handle);
        if (!path.empty()) platform::deleteNative(path);
    }
    bool commit() {
        if (handle >= 0) platform::closeFile(handle);
        handle = -1;
        if (path.empty() || !platform::replaceFile(path, target)) return false;
        path.clear();
        return true;
    }
};

// False after reporting that the info file cannot be written; a write error ends the run.
bool prepareInfoFile(Run& run, const std::string& name, const std::string& rawRecord,
                     PendingInfoFile& info) {
    const std::optional<std::string> target = platform::resolvePath(name);
    if (target) {
        info.target = *target;
        info.handle = platform::createTemporary(info.target, info.path);
    }
    if (info.handle == -1) {
        info.path.clear();
        STDOUT(run, "+ Creating lastuser infofile");
        STDOUT(run, "? Unable to create infofile " + name + ", it's locked");
        return false;
    }
    if (platform::writeFile(info.handle, rawRecord) < rawRecord.size() ||
        !platform::syncFile(info.handle)) {
        STDOUT(run, "+ Creating lastuser infofile");
        STDOUT(run, "- Writing " + numberText(static_cast<std::int64_t>(rawRecord.size()), 5) +
                        " bytes to file");
        STDOUT(run, "! Error writing to file, exiting...");
        FILEIOERRO(run);
    }
    return true;
}

bool reportInfoFile(Run& run, const std::string& name, const std::string& rawRecord,
                    bool committed) {
    STDOUT(run, "+ Creating lastuser infofile");
    if (!committed) {
        STDOUT(run, "? Unable to create infofile " + name + ", it's locked");
        return false;
    }
    STDOUT(run, "- Writing " + numberText(static_cast<std::int64_t>(rawRecord.size()), 5) +
                    " bytes to file");
    STDOUT(run, "- Closing infofile");
    return true;
}

// Clears the writer's hook however the add is left.
struct AfterEntryHook {
    Run& run;
    ~AfterEntryHook() { run.afterEntry = nullptr; }
};

}  // namespace

bool CONC2MAILE(Run& run, const std::string& lastcallFile, const std::string& historyFile, int line,
                const std::string& mailerLastcallFile, int fdTask) {
    std::optional<std::string> bytes = readLastcallFile(run, lastcallFile);
    if (!bytes) return false;
    if (!findLastCall(run, *bytes, line)) return false;
    reportCall(run, run.caller);

    const std::string infoName = run.settings.concordPath + "RELAYDEX." + STRZERO(line, 3);
    const std::string rawRecord = run.caller.rawRecord.value_or("");
    // Runs of the BBS's lines take turns from the check of the info file to
    // its commit, so that two runs of one line cannot both add the call.
    OpenFile turn(platform::openDirectory(run.settings.concordPath));
    if (turn.handle >= 0 && !platform::lockHandle(turn.handle)) {
        STDOUT(run, "? Unable to open infofile " + infoName + ", it's locked");
        return false;
    }
    if (textEquals(readInfoFile(run, infoName), rawRecord)) {
        STDOUT(run, "? Last call on line " + numberText(line, 3) + " already in history, skipped");
        return true;
    }

    if (!USERLOOKUP(run, run.caller)) return false;
    PendingInfoFile info;
    if (!prepareInfoFile(run, infoName, rawRecord, info)) return false;
    bool committed = false;
    AfterEntryHook hook{run};
    run.afterEntry = [&info, &committed] { committed = info.commit(); };
    if (!writeToMailer(run, run.settings.mailerType, run.caller, historyFile, line,
                       mailerLastcallFile, fdTask, false)) {
        return false;
    }
    return reportInfoFile(run, infoName, rawRecord, committed);
}
