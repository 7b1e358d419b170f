#include "mailer/ascii_list.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/binary.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "mailer/caller_fields.h"
#include "mailer/whole_write.h"
#include "platform/files.h"
#include "run/paths.h"
#include "run/run.h"
#include "status/status_line.h"

namespace {

constexpr std::size_t kWorkingTextLimit = 32000;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderLine1 = kAsciiListHeaderLine1;
constexpr std::string_view kHeaderLine2 = kAsciiListHeaderLine2;
constexpr std::size_t kEntryWidth = 79;
constexpr std::string_view kTempName = "RELAYDEX.$$$";
static_assert(kHeaderLine1.size() == 76);
static_assert(kHeaderLine2.size() == kEntryWidth);

std::string headerLines() {
    return std::string(kHeaderLine1) + std::string(kLineEnd) + std::string(kHeaderLine2) +
           std::string(kLineEnd);
}

// Left-aligned and blank-filled; asterisks when too wide.
std::string leftAligned(std::uint64_t value, int width) {
    std::string text = numberText(static_cast<std::int64_t>(value), width);
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

std::string buildEntry(const CallerRecord& caller, bool userDefined) {
    const std::uint32_t loginTime = caller.loginTime.value_or(0);
    std::uint32_t loginSeconds = 0;
    const Date loginDate = UNPACKUNIX(loginTime, loginSeconds);
    const std::int64_t online = secondsOnline(loginTime, caller.logoutTime.value_or(loginTime));

    const std::uint64_t security = unsignedOf(caller.securityLevel);
    const std::string name = caller.userName.value_or("");
    std::string entry = fixedWidth(loginDate.day, 2) + " ";
    if (userDefined) {
        entry += leftAligned(security, 10);
        entry += MAKELEN(name, 23);
    } else {
        entry += caller.bps.value_or(0) == 0 ? "Loc@" : "OnL@";
        entry += leftAligned(security, 6);
        entry += MAKELEN(name, 17);
        entry += " (" + fixedWidth(static_cast<std::int64_t>(unsignedOf(caller.age)), 2) + ") ";
    }
    entry += MAKELEN(caller.city.value_or(""), 16) + " ";
    entry += SECS2STR(loginSeconds).substr(0, 5) + " ";
    entry += fixedWidth(online / 60, 4) + " ";
    entry += BYTE2STR(static_cast<std::int64_t>(caller.downloadKilobytes.value_or(0)) * 1024) + " ";
    entry += ATTR2STR(static_cast<unsigned>(unsignedOf(caller.callFlags)));
    return entry;
}

enum class ScanEnd { Done, ReadError, Stopped };

// Walks the lines (each without its CR LF) of `size` bytes from the handle's
// position, holding at most kWorkingTextLimit unread bytes. Bytes after the
// last CR LF form no line. `onLine` returns false to stop the scan.
template <typename OnLine>
ScanEnd scanLines(Run& run, int handle, std::uint64_t size, OnLine&& onLine) {
    std::uint64_t remaining = size;
    std::string pending;
    while (remaining > 0) {
        const std::size_t piece = remaining + pending.size() > kWorkingTextLimit
                                      ? kWorkingTextLimit - pending.size()
                                      : static_cast<std::size_t>(remaining);
        // A line that does not fit the working text with its CR LF: no
        // further piece could ever end it.
        if (piece == 0) return ScanEnd::ReadError;
        STDOUT(run, "- Reading " + digits(piece) + " bytes from file");
        // Read straight behind the unread rest: no copy of each piece.
        const std::size_t kept = pending.size();
        pending.resize(kept + piece);
        if (platform::readFile(handle, pending.data() + kept, piece) < piece) {
            return ScanEnd::ReadError;
        }
        remaining -= piece;
        long position = 1;
        for (long found = ATFROM(kLineEnd, pending, position); found > 0;
             found = ATFROM(kLineEnd, pending, position)) {
            const std::string_view line = std::string_view(pending).substr(
                static_cast<std::size_t>(position - 1), static_cast<std::size_t>(found - position));
            position = found + static_cast<long>(kLineEnd.size());
            if (!onLine(line)) return ScanEnd::Stopped;
        }
        pending.erase(0, static_cast<std::size_t>(position - 1));
    }
    return ScanEnd::Done;
}

std::uint64_t sizeOf(const std::string& name, int handle) {
    if (auto size = platform::fileSize(name)) return *size;
    return platform::handleSize(handle).value_or(0);
}

// Opens the list for reading and writing and reports its size; -1 after
// reporting the failure.
int openList(Run& run, const std::string& fileName, std::uint64_t& size) {
    STDOUT(run, "- Opening ASCII lastcaller file " + fileName);
    const int handle =
        platform::openFile(fileName, platform::Access::ReadWrite, platform::Share::Compatibility);
    if (handle == -1) {
        STDOUT(run, "? Unable to open ASCII lastcaller file " + fileName + " it's locked");
        return -1;
    }
    size = sizeOf(fileName, handle);
    STDOUT(run, "- ASCII lastcaller file opened, file size is " + digits(size));
    return handle;
}

void closeList(Run& run, int handle) {
    STDOUT(run, "- Closing ASCII lastcaller file");
    platform::closeFile(handle);
}

// Copies all but the first `skip` lines of the list behind fresh header
// lines into the temporary file. False after reporting the failure and
// cleaning up (both files closed, the temporary file deleted).
bool copyTrimmed(Run& run, int list, std::uint64_t size, int temp, const std::string& tempName,
                 std::uint64_t skip) {
    platform::seekFile(list, 0, platform::SeekFrom::Start);
    std::string output = headerLines();
    bool writeFailed = false;
    auto flush = [&] {
        STDOUT(run, "- Writing " + digits(output.size()) + " bytes to file");
        writeFailed = platform::writeFile(temp, output) < output.size();
        output.clear();
        return !writeFailed;
    };
    const ScanEnd end = scanLines(run, list, size, [&](std::string_view line) {
        if (skip > 0) {
            --skip;
            return true;
        }
        if (output.size() + line.size() + kLineEnd.size() > kWorkingTextLimit && !flush()) {
            return false;
        }
        output.append(line).append(kLineEnd);
        return true;
    });
    if (end == ScanEnd::Done) flush();
    if (end == ScanEnd::Done && !writeFailed) return true;
    STDOUT(run, end == ScanEnd::ReadError ? "? Error reading ASCII lastcaller file"
                                          : "? Error writing temporary ASCII lastcaller file");
    closeList(run, list);
    STDOUT(run, "- Closing temporary ASCII lastcaller file");
    platform::closeFile(temp);
    STDOUT(run, "- Deleting temporary ASCII lastcaller file");
    platform::deleteFile(tempName);
    return false;
}

// Replaces the full list by a copy without its oldest entries and reopens
// it at its end; -1 after reporting the failure.
int trimList(Run& run, const std::string& fileName, int list, std::uint64_t size,
             std::uint64_t linesToDelete) {
    const std::string tempName = GETFPATH(fileName) + std::string(kTempName);
    STDOUT(run, "- Creating temporary ASCII lastcaller file " + tempName);
    // The name is fixed and predictable: never write through a link put there.
    const int temp = platform::createFile(tempName, /*replaceLink=*/true);
    if (temp == -1) {
        STDOUT(run, "? Unable to create temporary ASCII lastcaller file " + tempName);
        closeList(run, list);
        return -1;
    }
    if (!copyTrimmed(run, list, size, temp, tempName, linesToDelete + 2)) return -1;
    closeList(run, list);
    STDOUT(run, "- Closing temporary ASCII lastcaller file");
    platform::closeFile(temp);
    STDOUT(run, "- Deleting ASCII lastcaller file");
    platform::deleteFile(fileName);
    if (platform::fileExists(fileName)) {
        STDOUT(run, "? Unable to delete ASCII lastcaller file " + fileName);
        return -1;
    }
    STDOUT(run, "- Renaming temporary ASCII lastcaller file to ASCII lastcaller file");
    platform::renameFile(tempName, fileName);
    std::uint64_t newSize = 0;
    const int handle = openList(run, fileName, newSize);
    if (handle != -1) platform::seekFile(handle, 0, platform::SeekFrom::End);
    return handle;
}

}  // namespace

bool ADDTOASCHI(Run& run, const CallerRecord& caller, const std::string& fileName, int /*line*/,
                bool userDefined) {
    STDOUT(run, "+ Attempting to add entry to ASCII lastcaller file");
    std::string output;
    int handle = -1;
    bool created = false;
    if (platform::fileExists(fileName)) {
        std::uint64_t size = 0;
        handle = openList(run, fileName, size);
        if (handle == -1) return false;
        STDOUT(run, "+ Counting entries in existing ASCII lastcaller file");
        std::uint64_t lines = 0;
        if (scanLines(run, handle, size, [&](std::string_view) {
                ++lines;
                return true;
            }) != ScanEnd::Done) {
            STDOUT(run, "? Error reading ASCII lastcaller file");
            closeList(run, handle);
            return false;
        }
        const std::uint64_t maxEntries =
            static_cast<std::uint64_t>(std::max(run.settings.asciiMaxEntries, 1));
        const std::uint64_t entries = lines > 2 ? lines - 2 : 0;
        const std::uint64_t linesToDelete = entries + 1 > maxEntries ? entries + 1 - maxEntries : 0;
        STDOUT(run, "+ Counted " + digits(entries) + " line(s), deleting " + digits(linesToDelete) +
                        " line(s)");
        if (linesToDelete > 0) {
            handle = trimList(run, fileName, handle, size, linesToDelete);
            if (handle == -1) return false;
        }
    } else {
        STDOUT(run, "- Creating ASCII lastcaller file " + fileName);
        handle = platform::createFile(fileName);
        if (handle == -1) {
            STDOUT(run, "? Unable to create ASCII lastcaller file " + fileName + " it's locked");
            return false;
        }
        created = true;
        output = headerLines();
    }
    const std::string entry = buildEntry(caller, userDefined);
    output += entry;
    output += kLineEnd;
    STDOUT(run, "- Writing " + digits(output.size()) + " bytes to file");
    const bool written = mailer::writeWhole(handle, output);
    if (!written) {
        STDOUT(run, "? Error writing ASCII lastcaller file");
        if (created) {
            STDOUT(run, "- Closing ASCII lastcaller file");
            mailer::removeIfEmpty(handle, fileName);
            return false;
        }
    }
    closeList(run, handle);
    return written;
}
