/*
 * Turns one caller's record into the fixed-size binary records that InterMail and FrontDoor share,
 * and stores them in two files. The call is first reduced to one set of facts, from which both the
 * 84-byte lastcaller record and the 102-byte history entry are built. The lastcaller record is
 * overwritten at the start of its file before the history is touched, and the history step is
 * skipped if that file cannot be opened. The entry is then appended to the inbound history, or
 * published together with a new header when there is no history yet. A file that cannot be opened
 * usually yields false, while a failed write goes to FILEIOERRO.
 */
#include "mailer/im_fd_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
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
#include "status/hints.h"
#include "status/program_exit.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace {

namespace entry_field = history_layout::im_fd_entry;
namespace header_field = history_layout::im_fd_header;
namespace lastcaller_field = history_layout::lastcaller_record;
using layout::put;

enum class Mailer { InterMail, FrontDoor };

std::string word(std::uint64_t value) {
    return DEC2BIN(value, 2);
}

// Six two-byte words: year, month, day, hour, minute, second. The seconds count from midnight, so
// 3725 is split into 1, 2 and 5 for 01:02:05.
std::string dateTimeRecord(const Date& date, std::uint32_t seconds) {
    return word(static_cast<std::uint64_t>(date.year)) +
           word(static_cast<std::uint64_t>(date.month)) +
           word(static_cast<std::uint64_t>(date.day)) + word(seconds / 3600) +
           word(seconds % 3600 / 60) + word(seconds % 60);
}

// Fitted, then stripped of its surrounding blanks; the area holds the stripped
// text blank-filled.
std::string textField(std::string_view text, layout::Field field) {
    // One byte of the field's width is the length byte, so the 31-byte caller field has room for
    // 30 characters.
    const std::size_t area = field.width - 1;
    const std::string trimmed = trimBlanks(MAKELEN(text, static_cast<int>(area)));
    return encodeCounted(trimmed, trimmed.size(), area);
}

// The values every record of a call is built from.
struct CallFacts {
    std::string callerText;
    std::string cityText;  // before fitting
    std::uint64_t security = 0;
    std::uint64_t bpsWord = 0;
    std::uint32_t secondsOnline = 0;
    std::uint64_t downloadKilobytes = 0;
    std::uint64_t downloadCount = 0;
    std::uint32_t loginTime = 0;
};

// Flattens the optional values of the caller into plain numbers, with 0 or empty text for what is
// absent. The texts are left at full length here, because the city area differs between the
// records; textField fits them later.
CallFacts factsOf(const CallerRecord& caller, bool userDefined) {
    CallFacts facts;
    const std::uint64_t bps = caller.bps.value_or(0);
    const std::string name = caller.userName.value_or("");
    const std::string city = caller.city.value_or("");
    if (userDefined) {
        facts.callerText = name;
        facts.cityText = city;
    } else {
        // A missing bps counts as 0 and so as local: the name Sam with age 30 gives "Loc:Sam
        // (30)". Prefix and age share the 30-character caller area with the name, so a name of 22
        // letters already makes 4 + 22 + 5 = 31 characters, one more than fits.
        facts.callerText =
            (bps == 0 ? "Loc:" : "OnL:") + name + " (" + digits(unsignedOf(caller.age)) + ")";
        facts.cityText =
            city + " (" + ATTR2STR(static_cast<unsigned>(unsignedOf(caller.callFlags))) + ")";
    }
    facts.security = unsignedOf(caller.securityLevel);
    // Capped at the largest value two bytes can hold: 115200 is stored as 65535.
    facts.bpsWord = std::min<std::uint64_t>(bps, 65535);
    facts.loginTime = caller.loginTime.value_or(0);
    // Without a logout time the login time stands in for it, so both arguments are the same.
    facts.secondsOnline =
        secondsOnline(facts.loginTime, caller.logoutTime.value_or(facts.loginTime));
    facts.downloadKilobytes = caller.downloadKilobytes.value_or(0);
    facts.downloadCount = unsignedOf(caller.downloadCount);
    return facts;
}

std::string lastcallerRecord(const CallFacts& facts) {
    std::string record(lastcaller_field::kSize, '\0');
    put(record, lastcaller_field::kCaller, textField(facts.callerText, lastcaller_field::kCaller));
    put(record, lastcaller_field::kCity, textField(facts.cityText, lastcaller_field::kCity));
    put(record, lastcaller_field::kSecurity, word(facts.security));
    put(record, lastcaller_field::kBps, word(facts.bpsWord));
    put(record, lastcaller_field::kMinutes, word(facts.secondsOnline / 60));
    put(record, lastcaller_field::kDownloadKilobytes, word(facts.downloadKilobytes));
    // The login is four bytes of Unix time here, while the history entry holds the same moment as
    // a twelve-byte date and time record.
    put(record, lastcaller_field::kLogin, DEC2BIN(facts.loginTime, 4));
    return record;
}

// Bytes that no field below fills stay zero, such as kUnused. fdTask matters for FrontDoor alone.
std::string historyEntry(const CallFacts& facts, Mailer mailer, int fdTask) {
    std::string entry(entry_field::kSize, '\0');
    put(entry, entry_field::kLogin, UNIX2BORLA(facts.loginTime));
    put(entry, entry_field::kSecurity, word(facts.security));
    put(entry, entry_field::kBps, word(facts.bpsWord));
    put(entry, entry_field::kMinutes, word(facts.secondsOnline / 60));
    put(entry, entry_field::kDownloadKilobytes, word(facts.downloadKilobytes));
    put(entry, entry_field::kCaller, textField(facts.callerText, entry_field::kCaller));
    if (mailer == Mailer::InterMail) {
        put(entry, entry_field::kImCity, textField(facts.cityText, entry_field::kImCity));
    } else {
        // FrontDoor's city area holds 37 characters against InterMail's 40, because the task at
        // offset 89 and the seconds at 90 lie inside InterMail's city field, which runs from 51 to
        // 91. Writing the wider field here would run into both.
        put(entry, entry_field::kFdCity, textField(facts.cityText, entry_field::kFdCity));
        put(entry, entry_field::kFdTask, DEC2BIN(static_cast<std::uint64_t>(fdTask), 1));
        // The whole time online, not the rest after the minutes: a call of 3725 seconds has 62 in
        // kMinutes and 3725 here.
        put(entry, entry_field::kFdSeconds, word(facts.secondsOnline));
    }
    // Derived from the kilobytes, so it is a multiple of 1024: 3 kilobytes become 3072.
    put(entry, entry_field::kDownloadBytes, DEC2BIN(facts.downloadKilobytes * 1024, 4));
    put(entry, entry_field::kDownloadCount, word(facts.downloadCount));
    return entry;
}

std::string historyHeader(StatusContext& run, const WriterTarget& target, Mailer mailer,
                          int fdTask) {
    const platform::LocalTime now = run.clock.now();
    // The fraction is dropped and the result kept within one day, so the hour word never exceeds
    // 23: 86399.7 becomes 86399, which is 23:59:59.
    const auto seconds =
        static_cast<std::uint32_t>(std::clamp(std::floor(now.secondsOfDay), 0.0, 86399.0));
    std::string header(header_field::kSize, '\0');
    put(header, header_field::kCreated,
        dateTimeRecord(Date{now.year, now.month, now.day}, seconds));
    put(header, header_field::kHeaderBytes, target.headerBytes);
    if (mailer == Mailer::FrontDoor) {
        put(header, header_field::kFdTask, DEC2BIN(static_cast<std::uint64_t>(fdTask), 1));
    }
    return header;
}

// Returns false when either file cannot be opened for the entry. If that happens at the history,
// the lastcaller record has already been replaced; calling again rewrites the same bytes at its
// start.
bool addToHistory(StatusContext& run, Mailer mailer, const CallerRecord& caller,
                  const WriterTarget& target, bool userDefined) {
    if (!TOFDIMLAST(run, caller, target, userDefined)) return false;
    const std::string& historyFile = target.historyFile;
    const int fdTask = mailer == Mailer::FrontDoor ? target.task : 0;
    mailer::EntryCommit commit(target.afterEntry);
    std::string bytes = historyEntry(factsOf(caller, userDefined), mailer, fdTask);
    STDOUT(run, mailer == Mailer::InterMail
                    ? "+ Attempting to add entry to InterMail's inbound history"
                    : "+ Attempting to add entry to FrontDoor's inbound history");
    const platform::NameLookup found = platform::lookUpName(run.names, historyFile);
    if (!found.fileExists) {
        STDOUT(run, "? Inbound history " + historyFile + " cannot be found, creating new one");
        // Written whole beside its name first: the mailer must never find
        // a history without its header.
        platform::TemporaryFile temp;
        // Without a final path no temporary file is created, so this case ends in the same message
        // as a failed creation. The dereference of path further down relies on FILEIOERRO not
        // returning.
        const std::optional<std::string>& path = found.finalPath;
        if (path) temp.handle = platform::createTemporary(*path, temp.path, {}, found.listedClean);
        if (!temp.isOpen()) {
            STDOUT(run, "! Unable to create new inbound history " + historyFile + ", exiting...");
            hintUnmappedDrive(run, historyFile);
            FILEIOERRO(run);
        }
        const std::string whole = historyHeader(run, target, mailer, fdTask) + bytes;
        STDOUT(run, "- Writing " + digits(whole.size()) + " bytes to file");
        const platform::LinkResult linked = mailer::publishNew(run.io, temp, *path, whole);
        temp.discard();
        bool stored = linked == platform::LinkResult::Linked;
        // The mailer made it meanwhile: its header stays, our entry follows it.
        if (linked == platform::LinkResult::Exists) {
            platform::OpenFile file(mailer::openForAppending(run.names, historyFile));
            stored = file.isOpen() && mailer::appendEntry(run.io, commit, file, bytes);
        }
        // Reached with false when publishing failed for another reason than an existing name, or
        // when the history that appeared meanwhile could not be opened or appended to. Unlike a
        // locked history in the branch below, that ends in FILEIOERRO.
        if (!stored) {
            STDOUT(run, "! Error while writing to file, exiting...");
            FILEIOERRO(run);
        }
    } else {
        STDOUT(run, "- Opening inbound history " + historyFile);
        platform::OpenFile file(mailer::openForAppending(run.names, historyFile));
        if (!file.isOpen()) {
            STDOUT(run, "? Unable to open inbound history " + historyFile + ", it's locked");
            return false;
        }
        mailer::appendToHistory(run, commit, file, bytes, target, "inbound history " + historyFile);
    }
    // publishNew is not given the commit, so for a newly published history this is where it learns
    // of the entry.
    commit.entryWritten();
    STDOUT(run, "- Closing inbound history");
    return true;
}

}  // namespace

std::string UNIX2BORLA(std::uint32_t stamp) {
    std::uint32_t seconds = 0;
    const Date date = UNPACKUNIX(stamp, seconds);
    return dateTimeRecord(date, seconds);
}

bool TOFDIMLAST(StatusContext& run, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined) {
    const std::string& lastcallerFile = target.lastcallerFile;
    const std::string record = lastcallerRecord(factsOf(caller, userDefined));
    STDOUT(run, "+ Attempting to place entry into InterMail's/FrontDoor's lastcaller file");
    platform::OpenFile file;
    if (!openReported(
            run, lastcallerFile,
            {.missing = "? Could not find lastcaller file " + lastcallerFile,
             .opening = "- Opening lastcaller file " + lastcallerFile,
             .locked = "? Unable to open lastcaller file " + lastcallerFile + ", it's locked"},
            file, openSharedForUpdate)) {
        return false;
    }
    platform::seekFile(file.handle, 0, platform::SeekFrom::Start);
    STDOUT(run, "- Writing " + digits(record.size()) + " bytes to file");
    // Overwritten in place, never shortened: the mailer keeps more behind the
    // record. On the disk before the info file can record the call.
    if (platform::writeFile(run.io, file.handle, record) < record.size() ||
        !platform::syncFile(file.handle)) {
        file.close();
        STDOUT(run, "! Error while writing to file, exiting...");
        FILEIOERRO(run);
    }
    STDOUT(run, "- Closing lastcaller file");
    file.close();
    return true;
}

// Also rewrites the lastcaller record through addToHistory, so TOFDIMLAST need not be called
// first.
bool ADDTOIMHIS(StatusContext& run, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined) {
    return addToHistory(run, Mailer::InterMail, caller, target, userDefined);
}

// Here target.task is used: it goes into the entry and, if the history has to be created, into the
// header at the same offset.
bool ADDTOFDHIS(StatusContext& run, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined) {
    return addToHistory(run, Mailer::FrontDoor, caller, target, userDefined);
}
