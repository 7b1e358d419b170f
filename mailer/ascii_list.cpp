#include "mailer/ascii_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codecs/binary.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "mailer/caller_fields.h"
#include "mailer/entry_at_end.h"
#include "mailer/whole_write.h"
#include "platform/dos_path_text.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/hints.h"
#include "status/program_exit.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace {

constexpr std::size_t kWorkingTextLimit = 32000;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTempName = "RELAYDEX.$$$";
static_assert(kAsciiListHeaderLine1.size() == 76);
static_assert(kAsciiListHeaderLine2.size() == kAsciiEntryWidth);

std::string headerLines() {
    return std::string(kAsciiListHeaderLine1) + std::string(kLineEnd) +
           std::string(kAsciiListHeaderLine2) + std::string(kLineEnd);
}

using layout::put;

int width(layout::Field column) {
    return static_cast<int>(column.width);
}

// Left-aligned and blank-filled; asterisks when too wide.
std::string leftAligned(std::uint64_t value, layout::Field column) {
    std::string text = numberText(static_cast<std::int64_t>(value), width(column));
    text.resize(column.width, ' ');
    return text;
}

// Cut or blank-filled to the column.
std::string fitted(std::string_view text, layout::Field column) {
    return MAKELEN(text, width(column));
}

// A caller's CR LF would split the entry's line, an ESC act on whoever is
// shown the list: control bytes go in as dots, as in the log.
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '.';
    }
    return shown;
}

std::string buildEntry(const CallerRecord& caller, bool userDefined) {
    const std::uint32_t loginTime = caller.loginTime.value_or(0);
    std::uint32_t loginSeconds = 0;
    const Date loginDate = UNPACKUNIX(loginTime, loginSeconds);
    const std::int64_t online = secondsOnline(loginTime, caller.logoutTime.value_or(loginTime));

    const std::uint64_t security = unsignedOf(caller.securityLevel);
    const std::string name = printable(caller.userName.value_or(""));
    namespace column = ascii_columns;
    std::string entry(kAsciiEntryWidth, ' ');
    put(entry, column::kDay, fixedWidth(loginDate.day, 2));
    if (userDefined) {
        put(entry, column::kUserSecurity, leftAligned(security, column::kUserSecurity));
        put(entry, column::kUserName, fitted(name, column::kUserName));
    } else {
        put(entry, column::kPrefix, caller.bps.value_or(0) == 0 ? "Loc@" : "OnL@");
        put(entry, column::kCallSecurity, leftAligned(security, column::kCallSecurity));
        put(entry, column::kCallName, fitted(name, column::kCallName));
        put(entry, column::kAgeOpen, " (");
        put(entry, column::kAge,
            fixedWidth(static_cast<std::int64_t>(unsignedOf(caller.age)), width(column::kAge)));
        put(entry, column::kAgeClose, ") ");
    }
    put(entry, column::kCity, fitted(printable(caller.city.value_or("")), column::kCity));
    put(entry, column::kClock, SECS2STR(loginSeconds).substr(0, column::kClock.width));
    put(entry, column::kMinutes, fixedWidth(online / 60, width(column::kMinutes)));
    put(entry, column::kDownloaded,
        BYTE2STR(static_cast<std::int64_t>(caller.downloadKilobytes.value_or(0)) * 1024));
    put(entry, column::kFlags, ATTR2STR(static_cast<unsigned>(unsignedOf(caller.callFlags))));
    return entry;
}

enum class ScanEnd { Done, ReadError, Stopped };

// The two working texts a scan reads into in turn, so that the lines of one
// piece can still be written out while the next piece is read. Read into as
// they are: the bytes behind the unread rest are never looked at before a
// read fills them. The caller holds them, and with them the last block.
struct ScanTexts {
    std::unique_ptr<char[]> bytes{new char[2 * kWorkingTextLimit]};
};

// Walks the text of `size` bytes from the handle's position, holding at most
// kWorkingTextLimit unread bytes, and hands each piece's whole lines to
// `onLines` as one block: every line with its CR LF. Bytes after the last
// CR LF form no line. `onLines` returns false to stop the scan. A block stays
// as it is until the next call of `onLines` has returned, the last one as
// long as `texts` lives.
template <typename OnLines>
ScanEnd scanLineBlocks(StatusContext& run, platform::NativeHandle handle, std::uint64_t size,
                       ScanTexts& texts, OnLines&& onLines) {
    std::uint64_t remaining = size;
    char* text = texts.bytes.get();
    char* other = text + kWorkingTextLimit;
    std::size_t kept = 0;
    while (remaining > 0) {
        const std::size_t piece = remaining + kept > kWorkingTextLimit
                                      ? kWorkingTextLimit - kept
                                      : static_cast<std::size_t>(remaining);
        // A line that does not fit the working text with its CR LF: no
        // further piece could ever end it.
        if (piece == 0) return ScanEnd::ReadError;
        STDOUT(run, "- Reading " + digits(piece) + " bytes from file");
        const platform::ReadResult got = platform::readFile(run.io, handle, text + kept, piece);
        // A list cut short under the scan reads as one that failed.
        if (got.failed || got.count < piece) return ScanEnd::ReadError;
        remaining -= piece;
        const std::string_view filled(text, kept + piece);
        const std::size_t lastEnd = filled.rfind(kLineEnd);
        const std::size_t whole = lastEnd == std::string_view::npos ? 0 : lastEnd + kLineEnd.size();
        kept = filled.size() - whole;
        // Without a line the piece stays where it is: the other text still
        // holds the block handed out last.
        if (whole == 0) continue;
        if (!onLines(filled.substr(0, whole))) return ScanEnd::Stopped;
        std::memcpy(other, text + whole, kept);
        std::swap(text, other);
    }
    return ScanEnd::Done;
}

// The lines of a block: its CR LF pairs, found by their LF.
std::uint64_t linesIn(std::string_view block) {
    std::uint64_t lines = 0;
    const char* const first = block.data();
    const char* const end = first + block.size();
    for (const char* at = first;
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))));
         ++at) {
        if (at != first && at[-1] == '\r') ++lines;
    }
    return lines;
}

// The bytes of the first `count` lines of a block, and the lines found.
std::size_t bytesOfLines(std::string_view block, std::uint64_t& count) {
    std::size_t at = 0;
    for (; count > 0; --count) {
        const std::size_t found = block.find(kLineEnd, at);
        if (found == std::string_view::npos) break;
        at = found + kLineEnd.size();
    }
    return at;
}

// The bytes of the whole lines at the start of a block that fit in `room`.
std::size_t bytesOfLinesWithin(std::string_view block, std::size_t room) {
    if (room < kLineEnd.size()) return 0;
    const std::size_t found = block.rfind(kLineEnd, room - kLineEnd.size());
    return found == std::string_view::npos ? 0 : found + kLineEnd.size();
}

// Takes the list's turn by a lock of this host, held in `list`.
platform::LockResult lockListByHost(StatusContext& run, const std::string& fileName,
                                    platform::OpenFile& list) {
    const std::optional<std::string> path = platform::finalPath(run.names, fileName);
    if (path) {
        list.hostLock = platform::openHostLock(run.names, platform::nativeDirectory(*path), "list");
    }
    return isValid(list.hostLock) ? platform::lockFor(run.io, list.hostLock)
                                  : platform::LockResult::Unsupported;
}

// Locks the open list against other runs. A list on a file system without
// locks takes its turns by a lock file of this host.
platform::LockResult lockList(StatusContext& run, const std::string& fileName,
                              platform::OpenFile& list) {
    // Where an open list cannot be replaced, the turn was taken before the open.
    if (isValid(list.hostLock)) return platform::LockResult::Locked;
    const platform::LockResult locked = platform::lockFor(run.io, list.handle);
    if (locked != platform::LockResult::Unsupported) return locked;
    STDOUT(run, "- No file locks for ASCII lastcaller file " + fileName +
                    ", runs take turns by a lock file of this host");
    return lockListByHost(run, fileName, list);
}

// Where the system cannot move a file over an open one, a run waiting for its
// turn must not hold the list open: the turn comes first, then the open.
bool takeTurnBeforeOpening(StatusContext& run, const std::string& fileName,
                           platform::OpenFile& list) {
    const platform::LockResult locked = lockListByHost(run, fileName, list);
    if (locked == platform::LockResult::Locked) return true;
    list.close();
    if (locked == platform::LockResult::Unsupported)
        STDOUT(run, "? Unable to lock ASCII lastcaller file " + fileName + ", no file locks");
    else
        STDOUT(run, "? Unable to open ASCII lastcaller file " + fileName + " it's locked");
    return false;
}

// Opens the list for reading and appending into `list`, locked against other
// runs, and reports its size; false after reporting the failure.
bool openList(StatusContext& run, const std::string& fileName, platform::OpenFile& list,
              std::uint64_t& size) {
    STDOUT(run, "- Opening ASCII lastcaller file " + fileName);
    const bool turnFirst = !platform::openFilesCanBeReplaced();
    if (turnFirst && !takeTurnBeforeOpening(run, fileName, list)) return false;
    // A run that trimmed meanwhile has put a new file under the name.
    for (int attempt = 0; attempt < 8 && !list.isOpen(); ++attempt) {
        list.handle = platform::openFile(run.names, fileName, platform::Access::ReadWrite,
                                         platform::Share::Compatibility, /*append=*/true);
        if (!list.isOpen()) break;
        const platform::LockResult locked = lockList(run, fileName, list);
        if (locked == platform::LockResult::Unsupported) {
            list.close();
            STDOUT(run, "? Unable to lock ASCII lastcaller file " + fileName + ", no file locks");
            return false;
        }
        if (locked == platform::LockResult::Held) {
            list.close();
            break;
        }
        if (!platform::handleIsFile(run.names, list.handle, fileName)) {
            if (turnFirst)
                list.closeKeepingTurn();
            else
                list.close();
        }
    }
    if (!list.isOpen()) {
        STDOUT(run, "? Unable to open ASCII lastcaller file " + fileName + " it's locked");
        return false;
    }
    size = platform::handleSize(list.handle).value_or(0);
    STDOUT(run, "- ASCII lastcaller file opened, file size is " + digits(size));
    return true;
}

void closeList(StatusContext& run, platform::OpenFile& list) {
    STDOUT(run, "- Closing ASCII lastcaller file");
    list.close();
}

// Copies all but the first `skip` lines of the list behind fresh header
// lines into the temporary file, then the new entry; `copied` counts the
// bytes before the entry. False after reporting the failure and cleaning up
// (both files closed, the temporary file deleted).
bool copyTrimmed(StatusContext& run, platform::OpenFile& list, std::uint64_t size, ScanTexts& texts,
                 platform::TemporaryFile& temp, std::uint64_t skip, const std::string& entryLine,
                 std::uint64_t& copied) {
    platform::seekFile(list.handle, 0, platform::SeekFrom::Start);
    // What is gathered for the next write: bytes of its own, then lines
    // still in the scan's text of the last piece.
    std::string owned = headerLines();
    std::string_view held;
    bool writeFailed = false;
    auto flush = [&](std::string_view more) {
        const std::size_t bytes = owned.size() + held.size() + more.size();
        STDOUT(run, "- Writing " + digits(bytes) + " bytes to file");
        writeFailed = platform::writeGathered(run.io, temp.handle, {owned, held, more}) < bytes;
        copied += bytes;
        owned.clear();
        held = {};
        return !writeFailed;
    };
    // Lines are added while they fit; the first that does not sends the
    // block gathered so far.
    const ScanEnd end = scanLineBlocks(run, list.handle, size, texts, [&](std::string_view block) {
        if (skip > 0) block.remove_prefix(bytesOfLines(block, skip));
        while (owned.size() + held.size() + block.size() > kWorkingTextLimit) {
            const std::size_t fit =
                bytesOfLinesWithin(block, kWorkingTextLimit - owned.size() - held.size());
            if (!flush(block.substr(0, fit))) return false;
            block.remove_prefix(fit);
        }
        // The scan reads into the text of the piece before this one next.
        owned.append(held);
        held = block;
        return true;
    });
    if (end == ScanEnd::Done) flush({});
    // The entry goes into the copy too: the rename then brings both at once.
    if (end == ScanEnd::Done && !writeFailed) {
        writeFailed = platform::writeFile(run.io, temp.handle, entryLine) < entryLine.size() ||
                      !platform::syncFile(temp.handle);
    }
    if (end == ScanEnd::Done && !writeFailed) return true;
    STDOUT(run, end == ScanEnd::ReadError ? "? Error reading ASCII lastcaller file"
                                          : "? Error writing temporary ASCII lastcaller file");
    closeList(run, list);
    STDOUT(run, "- Closing temporary ASCII lastcaller file");
    temp.close();
    STDOUT(run, "- Deleting temporary ASCII lastcaller file");
    temp.discard();
    return false;
}

// A leftover temporary file in another case is the same name under DOS rules:
// it goes before the new one is made beside the list at `listPath`.
void removeCaseVariantsOfTempName(const std::string& listPath) {
    for (const std::string& path :
         platform::caseVariants(platform::nativeDirectory(listPath), kTempName)) {
        platform::deleteNative(path);
    }
}

// Replaces the full list in one rename by a copy without its oldest entries
// and with the new one. The copy is made where the list's file really is, so
// that a list behind a link stays behind it.
bool trimAndAdd(StatusContext& run, const std::string& fileName, platform::OpenFile& list,
                std::uint64_t size, ScanTexts& texts, std::uint64_t linesToDelete,
                const std::string& entryLine, mailer::EntryCommit& commit) {
    const std::optional<std::string> listPath = platform::finalPath(run.names, fileName);
    const std::optional<std::string> namedPath = platform::resolvePath(run.names, fileName);
    std::string tempName = GETFPATH(fileName) + std::string(kTempName);
    if (listPath && namedPath && *listPath != *namedPath) {
        tempName = platform::nativeDirectory(*listPath) + "\\" + std::string(kTempName);
    }
    STDOUT(run, "- Creating temporary ASCII lastcaller file " + tempName);
    platform::TemporaryFile temp;
    if (listPath) {
        removeCaseVariantsOfTempName(*listPath);
        temp.handle = platform::createTemporary(*listPath, temp.path, kTempName);
    }
    if (!temp.isOpen()) {
        STDOUT(run, "? Unable to create temporary ASCII lastcaller file " + tempName);
        closeList(run, list);
        return false;
    }
    // Locked before it takes the list's place: a run waiting for the old
    // file then finds this one taken as well.
    platform::lockHandle(run.io, temp.handle);
    platform::copyPermissions(list.handle, temp.handle);
    std::uint64_t trimmedSize = 0;
    if (!copyTrimmed(run, list, size, texts, temp, linesToDelete + 2, entryLine, trimmedSize))
        return false;
    // The old list stays, open and locked, until the rename has replaced it:
    // a run waiting for it must not add its entry to the file the rename
    // then takes away.
    STDOUT(run, "- Closing ASCII lastcaller file");
    STDOUT(run, "- Closing temporary ASCII lastcaller file");
    STDOUT(run, "- Deleting ASCII lastcaller file");
    STDOUT(run, "- Renaming temporary ASCII lastcaller file to ASCII lastcaller file");
    // Its turn's lock stays held until the rename is done.
    if (!platform::openFilesCanBeReplaced()) list.closeKeepingTurn();
    const platform::ReplaceResult replaced =
        platform::replaceDurably(temp.handle, temp.path, *listPath, platform::kInvalidHandle,
                                 /*dataSynced=*/true);
    list.close();
    if (replaced == platform::ReplaceResult::Failed) {
        temp.keep = true;
        temp.close();
        STDOUT(run, "- Opening ASCII lastcaller file " + fileName);
        STDOUT(run, "? Unable to open ASCII lastcaller file " + fileName + " it's locked");
        return false;
    }
    temp.path.clear();
    // In its place, but maybe not after a power cut: the info file must wait.
    if (replaced == platform::ReplaceResult::NotDurable) {
        STDOUT(run, "? Error writing ASCII lastcaller file");
        return false;
    }
    commit.entryWritten();
    STDOUT(run, "- Opening ASCII lastcaller file " + fileName);
    STDOUT(run, "- ASCII lastcaller file opened, file size is " + digits(trimmedSize));
    STDOUT(run, "- Writing " + digits(entryLine.size()) + " bytes to file");
    STDOUT(run, "- Closing ASCII lastcaller file");
    temp.close();
    return true;
}

// Writes a new list whole beside its name and gives it the name only if no
// list appeared meanwhile. Absent when one did; else whether it worked.
// `found`: the look at the name that found no list there.
std::optional<bool> createList(StatusContext& run, const std::string& fileName,
                               const platform::NameLookup& found, const std::string& entryLine,
                               mailer::EntryCommit& commit) {
    STDOUT(run, "- Creating ASCII lastcaller file " + fileName);
    const std::optional<std::string>& listPath = found.finalPath;
    platform::TemporaryFile temp;
    // No file can be made where a directory stands.
    if (listPath && !found.directoryExists)
        temp.handle = platform::createTemporary(*listPath, temp.path, {}, found.listedClean);
    if (!temp.isOpen()) {
        STDOUT(run, "? Unable to create ASCII lastcaller file " + fileName + " it's locked");
        hintUnmappedDrive(run, fileName);
        return false;
    }
    const std::string output = headerLines() + entryLine;
    STDOUT(run, "- Writing " + digits(output.size()) + " bytes to file");
    const platform::LinkResult linked = mailer::publishNew(run.io, temp, *listPath, output);
    if (linked == platform::LinkResult::Exists) return std::nullopt;
    if (linked == platform::LinkResult::Failed) {
        STDOUT(run, "? Error writing ASCII lastcaller file");
        STDOUT(run, "- Closing ASCII lastcaller file");
        return false;
    }
    commit.entryWritten();
    STDOUT(run, "- Closing ASCII lastcaller file");
    temp.close();
    return true;
}

}  // namespace

bool ADDTOASCHI(StatusContext& run, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined) {
    const std::string& fileName = target.historyFile;
    mailer::EntryCommit commit(target.afterEntry);
    STDOUT(run, "+ Attempting to add entry to ASCII lastcaller file");
    const std::string entryLine = buildEntry(caller, userDefined) + std::string(kLineEnd);
    const platform::NameLookup found = platform::lookUpName(run.names, fileName);
    if (!found.fileExists) {
        if (std::optional<bool> created = createList(run, fileName, found, entryLine, commit))
            return *created;
        // Another run made the list meanwhile: the entry joins it.
    }
    std::uint64_t size = 0;
    platform::OpenFile list;
    if (!openList(run, fileName, list, size)) return false;
    // Before the count: a full list that ends in the entry must not be trimmed again.
    const mailer::AppendPlan plan = mailer::planLineAppend(run, commit, list, entryLine, target,
                                                           "ASCII lastcaller file " + fileName);
    if (plan.kind != mailer::AppendPlan::Append) {
        if (plan.kind == mailer::AppendPlan::SyncFailed) {
            STDOUT(run, "? Error writing ASCII lastcaller file");
        }
        closeList(run, list);
        return plan.kind == mailer::AppendPlan::Found;
    }
    STDOUT(run, "+ Counting entries in existing ASCII lastcaller file");
    std::uint64_t lines = 0;
    ScanTexts texts;
    if (scanLineBlocks(run, list.handle, size, texts, [&](std::string_view block) {
            lines += linesIn(block);
            return true;
        }) != ScanEnd::Done) {
        STDOUT(run, "? Error reading ASCII lastcaller file");
        closeList(run, list);
        return false;
    }
    const std::uint64_t maxEntries = static_cast<std::uint64_t>(std::max(target.maxEntries, 1));
    const std::uint64_t entries = lines > 2 ? lines - 2 : 0;
    const std::uint64_t linesToDelete = entries + 1 > maxEntries ? entries + 1 - maxEntries : 0;
    STDOUT(run, "+ Counted " + digits(entries) + " line(s), deleting " + digits(linesToDelete) +
                    " line(s)");
    if (linesToDelete > 0)
        return trimAndAdd(run, fileName, list, size, texts, linesToDelete, entryLine, commit);
    STDOUT(run, "- Writing " + digits(plan.bytes.size()) + " bytes to file");
    const bool written = mailer::appendEntry(run.io, commit, list, plan.bytes);
    if (!written) STDOUT(run, "? Error writing ASCII lastcaller file");
    closeList(run, list);
    return written;
}
