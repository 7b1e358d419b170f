// The directory changes that --watch waits for on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "node/watch_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "node/system_windows.h"

namespace {

using node::windows::Seen;

// One FILE_NOTIFY_INFORMATION record: next entry, action, name length in
// bytes, the name in UTF-16; `last` ends the batch.
void addRecord(std::vector<std::uint8_t>& batch, std::uint32_t action, std::u16string_view name,
               bool last) {
    // Appends a 32-bit value with its low byte first, as Windows lays out a DWORD: 36 becomes 24
    // 00 00 00 in hex.
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) batch.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The header takes 12 bytes and the name two for each UTF-16 unit, rounded up to a multiple of
    // 4. USERS.BBS gives 12 + 18 = 30, so 32.
    const std::size_t size = (12 + name.size() * 2 + 3) / 4 * 4;  // DWORD-aligned
    const std::size_t start = batch.size();
    // The offset counts from the start of this record, and 0 marks the last one.
    word(last ? 0 : static_cast<std::uint32_t>(size));
    word(action);
    word(static_cast<std::uint32_t>(name.size() * 2));
    for (const char16_t c : name) {
        batch.push_back(static_cast<std::uint8_t>(c));
        batch.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The last record gets no padding, so the batch ends with its name. The test of a cut record
    // relies on that.
    if (!last) batch.resize(start + size, 0xEE);  // padding that no name reads
}

TEST(WatchRecords, OnlyARecordNamingTheFileInAnyCaseIsAChange) {
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        Seen seen;
    };
    // The longer and shorter names show that the whole name is compared and not a common start.
    const Case cases[] = {
        {"another file", {u"USERS.BBS"}, Seen::Nothing},
        {"the file", {u"LASTCALL.DAT"}, Seen::Change},
        {"the file in lower case", {u"lastcall.dat"}, Seen::Change},
        {"the file after others", {u"USERS.BBS", u"X", u"LASTCALL.DAT"}, Seen::Change},
        {"a longer name", {u"LASTCALL.DAT.TMP"}, Seen::Nothing},
        {"a shorter name", {u"LASTCALL.DA"}, Seen::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> batch;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            addRecord(batch, FILE_ACTION_MODIFIED, c.names[i], i + 1 == c.names.size());
        EXPECT_EQ(node::windows::seenIn(batch.data(), batch.size(), L"LASTCALL.DAT"), c.seen);
    }
}

TEST(WatchRecords, AnEmptyBatchIsAChangeAndACutRecordIsNotReadPast) {
    // Windows reports zero bytes when changes overflowed its buffer. What changed is then unknown,
    // so it has to count as a change.
    EXPECT_EQ(node::windows::seenIn(nullptr, 0, L"LASTCALL.DAT"), Seen::Change);
    std::vector<std::uint8_t> batch;
    addRecord(batch, FILE_ACTION_MODIFIED, u"LASTCALL.DAT", true);
    // Drops the last UTF-16 unit: 34 of 36 bytes remain while the header still claims a 24-byte
    // name. The record must be ignored, not read past the end.
    batch.resize(batch.size() - 2);
    EXPECT_EQ(node::windows::seenIn(batch.data(), batch.size(), L"LASTCALL.DAT"), Seen::Nothing);
}

// A scratch directory for one test, removed with its contents at the end. The process id keeps
// test programs running at the same time apart.
struct Directory {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("relaydex-node-watch-" + std::to_string(::GetCurrentProcessId()));
    Directory() { std::filesystem::create_directories(path); }
    ~Directory() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(path, ignored);
    }
    void write(const char* name, const char* text) const {
        // Appends, creating the file if needed. The temporary stream closes at the end of the
        // statement, so the write has reached the file when this returns.
        std::ofstream(path / name, std::ios::binary | std::ios::app) << text;
    }
};

TEST(DirectoryWatch, SeesTheFileWrittenAndNotAnotherOne) {
    const Directory dir;
    // Written before the watch opens, so it must not be reported afterwards.
    dir.write("LASTCALL.DAT", "first");
    node::windows::DirectoryWatch watch;
    std::string error;
    ASSERT_TRUE(node::windows::openWatch(watch, dir.path.string(), "LASTCALL.DAT", error)) << error;
    EXPECT_EQ(node::windows::takeChanges(watch), Seen::Nothing);
    // The other file is written first, so the wait has to pass over it to reach the lastcall file,
    // here named in lower case.
    dir.write("USERS.BBS", "not watched");
    dir.write("lastcall.dat", "a call");
    // Bounded for a broken watch only: the change ends the wait at once.
    EXPECT_EQ(node::windows::waitForChange(watch, 30, platform::kInvalidHandle), Seen::Change);
    node::windows::closeWatch(watch);
}

TEST(DirectoryWatch, AStopEndsTheWaitWithNothingSeen) {
    const Directory dir;
    node::windows::DirectoryWatch watch;
    std::string error;
    ASSERT_TRUE(node::windows::openWatch(watch, dir.path.string(), "LASTCALL.DAT", error));
    // Manual-reset and signalled from the start, so the wait finds the stop at once and does not
    // use up its 300.
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(node::windows::waitForChange(watch, 300, node::windows::nativeOf(stop)),
              Seen::Nothing);
    ::CloseHandle(stop);
    node::windows::closeWatch(watch);
}

TEST(DirectoryWatch, TellsWhenTheDirectoryIsGone) {
    const Directory dir;
    // The watch is on an inner directory, so that it can be renamed away while the outer one stays
    // for the cleanup.
    const std::filesystem::path inner = dir.path / "CONCORD";
    std::filesystem::create_directories(inner);
    node::windows::DirectoryWatch watch;
    std::string error;
    ASSERT_TRUE(node::windows::openWatch(watch, inner.string(), "LASTCALL.DAT", error));
    std::filesystem::rename(inner, dir.path / "OLD");
    // Even a wait of 0 must notice that the path is gone, although the directory lives on as OLD.
    EXPECT_EQ(node::windows::waitForChange(watch, 0, platform::kInvalidHandle),
              Seen::DirectoryGone);
    node::windows::closeWatch(watch);
}

TEST(DirectoryWatch, CannotWatchAMissingDirectory) {
    const Directory dir;
    node::windows::DirectoryWatch watch;
    std::string error;
    EXPECT_FALSE(
        node::windows::openWatch(watch, (dir.path / "none").string(), "LASTCALL.DAT", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
