/*
 * Looks a caller up by name in two steps: a key made from the name is searched in the index, and
 * the position of its entry gives the number of the record in the user data. USERLOOKUP runs the
 * steps in that order and stops when the index has no match. scanUserIndex reads the index in
 * pieces, keeps the progress window up to date and leaves the comparing to firstKey.
 * readUserRecord then checks the name stored in the record, because a matching key alone does not
 * prove the user, and only then fills in the download figures.
 */
#include "bbsdata/userbase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "codecs/binary.h"
#include "codecs/byte_cursor.h"
#include "codecs/crc32.h"
#include "codecs/layout.h"
#include "codecs/text.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/progress.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"
#include "status/windows.h"

namespace {

constexpr std::string_view kProgressTitle = "Userbase lookup";

using layout::Field;

// An index entry: the key of the name, then what the index keeps besides.
constexpr std::size_t kIndexEntryBytes = 8;
constexpr Field kIndexKey{0, 4};
constexpr std::size_t kIndexKeyBytes = kIndexKey.width;
// A multiple of the entry size, 4000 entries, so a full piece ends on an entry boundary.
constexpr std::size_t kIndexPieceBytes = 32000;
static_assert(kIndexKey.end() <= kIndexEntryBytes);
constexpr std::int64_t kProgressEvery = 50;

// The header of the user data, then records of the size it gives.
constexpr std::size_t kDataHeaderBytes = 10;
constexpr std::uint32_t kDataSignature = 17046174;
constexpr Field kDataSignatureField{0, 4};
constexpr Field kRecordSize{8, 2};
static_assert(kRecordSize.end() <= kDataHeaderBytes);
// Record p starts behind one byte at p x R + 9: the header's last byte for p = 0.
constexpr std::int64_t kRecordLeadOffset = 9;
// In a user record: the name's length byte, its text right behind it.
constexpr Field kNameLength{4, 1};
constexpr Field kDownloadCount{358, 1};
constexpr Field kDownloadKilobytes{361, 4};

// A user record of any size: bytes past its end read as zero.
std::string_view bytesAt(std::string_view record, std::size_t offset, std::size_t count) {
    return ByteCursor(record).seek(offset).bytesUpTo(count);
}

std::uint32_t numberAt(std::string_view record, Field field) {
    return ByteCursor(record).seek(field.offset).unsignedUpTo(field.width);
}

std::string storedName(std::string_view record) {
    // The length byte may claim more than the record holds; the missing part becomes zero bytes.
    // With a 20-byte record and a length of 30, 15 bytes are read from offset 5 and 15 zeros
    // added.
    std::size_t length = numberAt(record, kNameLength);
    std::string name(bytesAt(record, kNameLength.end(), length));
    name.resize(length, '\0');
    return trimBlanks(name);
}

// Copied rather than read through a cast pointer, since an entry need not be aligned in memory.
// The result is in the machine's byte order, so the wanted key has to be loaded the same way.
std::uint32_t keyAt(const char* entries, std::size_t index) {
    std::uint32_t key = 0;
    std::memcpy(&key, entries + index * kIndexEntryBytes + kIndexKey.offset, kIndexKeyBytes);
    return key;
}

// The index of the first of `count` entries whose key bytes are those of
// `key`, or `count`. A million-user index is scanned after every call: eight
// entries are compared at a time, with vector compares where there are any.
std::size_t firstKey(const char* entries, std::size_t count, std::uint32_t key) {
    static_assert(kIndexKey.offset == 0 && kIndexKeyBytes == sizeof(std::uint32_t) &&
                  kIndexEntryBytes == 8);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
    // One pass covers 64 bytes: four loads of 16 bytes, each holding two entries.
    for (; i + 8 <= count; i += 8) {
        const char* at = entries + i * kIndexEntryBytes;
        auto load = [at](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        };
        // The combined result says that some entry of the eight fits, not which one. The loop then
        // stops with i at the start of the block, and the last loop finds the exact entry.
        const __m128i equal = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi32(load(0), wanted), _mm_cmpeq_epi32(load(1), wanted)),
            _mm_or_si128(_mm_cmpeq_epi32(load(2), wanted), _mm_cmpeq_epi32(load(3), wanted)));
        // Lanes 0 and 2 hold keys; 1 and 3 the rest of the entries.
        if ((_mm_movemask_ps(_mm_castsi128_ps(equal)) & 0b0101) != 0) break;
    }
#else
    // The plain | works out all four compares and leaves one branch for each group.
    for (; i + 4 <= count; i += 4) {
        const bool any = (keyAt(entries, i) == key) | (keyAt(entries, i + 1) == key) |
                         (keyAt(entries, i + 2) == key) | (keyAt(entries, i + 3) == key);
        if (any) break;
    }
#endif
    // Finishes both cases: the block where a match was seen, and the entries too few for a block.
    // For 50 entries without a match, steps of eight cover 48 and this loop the last 2.
    for (; i < count; ++i) {
        if (keyAt(entries, i) == key) return i;
    }
    return count;
}

}  // namespace

std::optional<std::int64_t> scanUserIndex(StatusContext& run, platform::NativeHandle& handle,
                                          std::uint64_t size, std::uint32_t key) {
    // The key goes through its stored byte form and is copied back just as keyAt loads an entry,
    // so equal bytes compare as equal numbers.
    const std::string keyBytes = DEC2BIN(key, static_cast<int>(kIndexKeyBytes));
    std::uint32_t keyValue = 0;
    std::memcpy(&keyValue, keyBytes.data(), kIndexKeyBytes);
    // Bytes behind the last whole entry are not counted: 20 bytes make 2 entries.
    const std::int64_t total = static_cast<std::int64_t>(size / kIndexEntryBytes);
    // Sized to the index: a small one leaves the rest of a piece untouched.
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kIndexPieceBytes)) +
                           kIndexEntryBytes - 1,
                       '\0');
    // Bytes from offset to filled are read but not yet compared, unread counts those still in the
    // file, and position is the number of the entry at offset. They must move together, or the
    // reported position is wrong.
    std::size_t filled = 0;
    std::size_t offset = 0;
    std::uint64_t unread = size;
    std::int64_t position = 0;
    std::int64_t nextProgress = 0;
    std::optional<int> progressWindow;
    std::optional<std::int64_t> match;

    // Each pass either refills the buffer or compares one stretch of entries; the loop ends at a
    // match or when no whole entry is left.
    while (!match) {
        if (filled - offset < kIndexEntryBytes) {
            const std::size_t kept = filled - offset;
            // A full piece is reduced by the kept bytes; the last read takes all that is left, for
            // which the buffer has 7 spare bytes. An index of 70000 bytes is read as 32000, 32000
            // and 6000.
            const std::size_t ask = unread > kIndexPieceBytes ? kIndexPieceBytes - kept
                                                              : static_cast<std::size_t>(unread);
            // Also the way out for an empty index, before a window is opened.
            if (ask == 0) break;
            std::memmove(buffer.data(), buffer.data() + offset, kept);
            const platform::ReadResult got =
                platform::readFile(run.io, handle, buffer.data() + kept, ask);
            // An index cut short under the run reads as one that failed.
            if (got.failed || got.count < ask) {
                platform::closeFile(handle);
                // The handle is the caller's own variable, so its owner can see that it is closed
                // already.
                handle = platform::kInvalidHandle;
                if (progressWindow) {
                    settleProgress(run);
                    RMVWINDOW(run.console, run.windows, *progressWindow);
                }
                STDOUT(run, "! Error reading file, exiting...");
                FILEIOERRO(run);
            }
            unread -= ask;
            filled = kept + ask;
            offset = 0;
            // Back to the size check, since the last read can bring less than one entry.
            continue;
        }
        // Every whole entry of the buffer, stopping at each progress point.
        const std::int64_t endOfBuffer =
            position + static_cast<std::int64_t>((filled - offset) / kIndexEntryBytes);
        // Position 0 comes first, so the window exists before a later progress point uses it. The
        // stretches below end at nextProgress at the latest, so no point is skipped.
        if (position == nextProgress) {
            if (position == 0) progressWindow = CRPROGRESS(run, kProgressTitle);
            showProgress(run, *progressWindow, kProgressTitle, position, total);
            nextProgress += kProgressEvery;
        }
        // At least one entry lies ahead here, so the stretch is not empty. With 120 entries and no
        // match the stretches end at 50, 100 and 120.
        const std::int64_t stop = std::min(endOfBuffer, nextProgress);
        const std::size_t count = static_cast<std::size_t>(stop - position);
        const std::size_t found = firstKey(buffer.data() + offset, count, keyValue);
        // Without a match, found equals count and the whole stretch is passed; with one, position
        // lands on the matching entry.
        position += static_cast<std::int64_t>(found);
        offset += found * kIndexEntryBytes;
        if (found < count) match = position;
    }

    if (progressWindow) {
        settleProgress(run);
        RMVWINDOW(run.console, run.windows, *progressWindow);
    }
    return match;
}

namespace {

std::optional<std::int64_t> findInIndex(StatusContext& run, const std::string& concordPath,
                                        const std::string& userName, std::uint32_t key) {
    const std::string path = concordPath + "USERINFO.IDX";
    platform::OpenFile file;
    const std::optional<std::uint64_t> size =
        openSizedReported(run, path,
                          {.missing = "? Could not find Concord's userbase index " + path,
                           .opening = "- Opening Concord's userbase index " + path,
                           .locked = "? Unable to open userbase index " + path + ", it's locked"},
                          file);
    if (!size) return std::nullopt;

    // Counted from zero, and used as the record number in USERINFO.DAT.
    std::optional<std::int64_t> position = scanUserIndex(run, file.handle, *size, key);
    if (position) {
        STDOUT(run, "+ Found " + userName + " at position " + numberText(*position, 5) +
                        " in userbase index");
    } else {
        STDOUT(run, "? Could not locate " + userName + " in userbase index");
    }
    STDOUT(run, "- Closing userbase index");
    file.close();
    return position;
}

// True only when the record was read and its name fits; when it returns false, `caller` is left as
// it was.
bool readUserRecord(StatusContext& run, const std::string& concordPath, CallerRecord& caller,
                    const std::string& userName, std::int64_t position) {
    const std::string path = concordPath + "USERINFO.DAT";
    platform::OpenFile file;
    if (!openReported(run, path,
                      {.missing = "? Could not find Concord's userbase " + path,
                       .opening = "- Opening Concord's userbase " + path,
                       .locked = "? Unable to open userbase " + path + ", it's locked"},
                      file)) {
        return false;
    }

    const std::string header = platform::readBytes(run.io, file.handle, kDataHeaderBytes);
    if (header.size() < kDataHeaderBytes) endOnReadError(run, file);

    bool found = false;
    if (numberAt(header, kDataSignatureField) != kDataSignature) {
        STDOUT(run, "? Userbase ID does not fit this version of Relaydex, skipped");
    } else {
        const std::size_t recordSize = numberAt(header, kRecordSize);
        STDOUT(run, "+ Seeking record " + numberText(position, 5) + " in userbase");
        // Record 3 with 400-byte records: 3 x 400 + 9 = 1209. Reading the one byte there leaves
        // the file at 1210, the record's first byte.
        const std::int64_t lead =
            position * static_cast<std::int64_t>(recordSize) + kRecordLeadOffset;
        // A seek past the end can succeed, so the one-byte read is what shows that the file
        // reaches this far. Failing here only prints a line, while a record that is cut short ends
        // the run.
        if (platform::seekFile(file.handle, lead, platform::SeekFrom::Start) != lead ||
            platform::readBytes(run.io, file.handle, 1).size() != 1) {
            STDOUT(run, "? Unexpected end of file in " + path);
        } else {
            const std::string record = platform::readBytes(run.io, file.handle, recordSize);
            if (record.size() < recordSize) endOnReadError(run, file);
            // Different names can share a CRC, so the stored name decides whether this is the
            // caller.
            if (textEquals(storedName(record), userName)) {
                // With a record size of 300 both fields lie past the end and come out as 0.
                caller.downloadCount = static_cast<int>(numberAt(record, kDownloadCount));
                caller.downloadKilobytes = numberAt(record, kDownloadKilobytes);
                STDOUT(run, "+ Got information about " + userName + " from userbase");
                found = true;
            } else {
                STDOUT(run,
                       "? Unexpected user at position " + numberText(position, 5) + " in userbase");
            }
        }
    }
    STDOUT(run, "- Closing Concord's userbase");
    file.close();
    return found;
}

}  // namespace

// The folding has to match the one behind the stored keys; a change here would make users in
// existing indexes impossible to find.
std::uint32_t nameKey(std::string_view userName) {
    std::string folded = upperAscii(userName);
    for (char& c : folded) {
        // Where char is signed, 0x82 would be negative and miss its case without the cast.
        switch (static_cast<unsigned char>(c)) {
            case 0x82:  // é
                c = '\x90';
                break;
            case 0x84:  // ä
                c = '\x8E';
                break;
            case 0x81:  // ü
                c = '\x9A';
                break;
            case 0x94:  // ö
                c = '\x99';
                break;
            default:
                break;
        }
    }
    return CRC32(folded);
}

bool USERLOOKUP(StatusContext& run, const std::string& concordPath, CallerRecord& caller) {
    // An absent name is looked up as empty text.
    const std::string userName = caller.userName.value_or("");
    const std::uint32_t key = nameKey(userName);
    STDOUT(run, "+ Attempting to look up " + userName + " (0x" + DEC2HEX(key, 8) + ") in userbase");

    std::optional<std::int64_t> position = findInIndex(run, concordPath, userName, key);
    if (!position) return false;
    return readUserRecord(run, concordPath, caller, userName, *position);
}
