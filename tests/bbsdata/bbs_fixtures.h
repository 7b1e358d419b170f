#pragma once
// Byte-exact BBS files for the tests: lastcall records, user index entries and
// user data files, built from their layouts without the codecs under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "support/bytes.h"
#include "support/system_files.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace bbsfix {

using ::countedField;
using ::littleEndian;
using ::openDescriptors;
using ::putUnopenable;

// Seconds since 1 January 1970 of a day and a clock time, counted by hand.
inline std::uint32_t stampOf(int daysSince1970, int hour, int minute, int second) {
    return static_cast<std::uint32_t>(daysSince1970) * 86400u +
           static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second);
}
// 5 January 1997: 27 years of which 7 leap years, and 4 days.
inline constexpr int kDay5Jan1997 = 27 * 365 + 7 + 4;

inline constexpr std::uint32_t kLastcallSignature = 50469534;

struct LastcallCall {
    std::uint32_t signature = kLastcallSignature;
    std::string name = "John Doe";
    std::optional<int> nameLength;
    std::string secondText = "Second text";
    std::string city = "Springfield";
    std::uint32_t speedHundreds = 288;
    int age = 34;
    int line = 1;
    std::uint32_t login = stampOf(kDay5Jan1997, 9, 5, 0);
    std::uint32_t logout = stampOf(kDay5Jan1997, 9, 47, 30);
    int security = 100;
    int flags = 0x05;
};

inline std::string lastcallRecord(const LastcallCall& call) {
    std::string record = littleEndian(call.signature, 4);                  // 0
    record += countedField(call.name, 35, call.nameLength);                // 4
    record += countedField(call.secondText, 35);                           // 40
    record += countedField(call.city, 25);                                 // 76
    record += littleEndian(call.speedHundreds, 2);                         // 102
    record += littleEndian(static_cast<std::uint64_t>(call.age), 1);       // 104
    record += littleEndian(static_cast<std::uint64_t>(call.line), 1);      // 105
    record += littleEndian(call.login, 4);                                 // 106
    record += littleEndian(call.logout, 4);                                // 110
    record += std::string(3, '\x11');                                      // 114, not read
    record += littleEndian(static_cast<std::uint64_t>(call.security), 2);  // 117
    record += std::string(20, '\x22');                                     // 119, not read
    record += littleEndian(static_cast<std::uint64_t>(call.flags), 1);     // 139
    EXPECT_EQ(record.size(), 140u);
    return record;
}

// Index entries: the key least significant byte first, then four bytes never read.
inline std::string indexEntry(std::uint32_t key) {
    return littleEndian(key, 4) + "\xEE\xEE\xEE\xEE";
}

inline std::string indexOf(const std::vector<std::uint32_t>& keys) {
    std::string index;
    for (std::uint32_t key : keys) index += indexEntry(key);
    return index;
}

inline constexpr std::uint32_t kUserbaseSignature = 17046174;
inline constexpr int kFullRecordSize = 400;

struct UserRecordSpec {
    std::string name;
    int downloadCount = 0;
    std::uint32_t downloadKilobytes = 0;
};

// A user record cut to `recordSize`; what lies behind the cut is lost.
inline std::string userRecord(const UserRecordSpec& user, int recordSize) {
    std::string record(4, '\x33');                                              // 0, not read
    record += countedField(user.name, 35);                                      // 4
    record.resize(358, '\x44');                                                 // not read
    record += littleEndian(static_cast<std::uint64_t>(user.downloadCount), 1);  // 358
    record += "\x55\x55";                                                       // 359, not read
    record += littleEndian(user.downloadKilobytes, 4);                          // 361
    record.resize(std::max(record.size(), static_cast<std::size_t>(recordSize)), '\x66');
    record.resize(static_cast<std::size_t>(recordSize));
    return record;
}

// Header: signature, four bytes never read, record size; then the records.
inline std::string userDataFile(const std::vector<UserRecordSpec>& users,
                                int recordSize = kFullRecordSize,
                                std::uint32_t signature = kUserbaseSignature) {
    std::string file = littleEndian(signature, 4) + "\x77\x77\x77\x77" +
                       littleEndian(static_cast<std::uint64_t>(recordSize), 2);
    for (const UserRecordSpec& user : users) file += userRecord(user, recordSize);
    return file;
}

// A Concord directory and a run whose Concord path points to it.
struct Node {
    TempDir dir;
    std::unique_ptr<TestRun> t = makeTestRun();
    Node() { t->run.settings.concordPath = dir.prefix(); }
    Run& run() { return t->run; }
    // All that the readers of this folder get of the run.
    StatusContext& status() { return t->run; }
    std::string concord() const { return dir.prefix(); }
    std::string path(std::string_view name) const { return dir.prefix() + std::string(name); }
    void put(std::string_view name, std::string_view bytes) const {
        writeBytes(dir.file(name), bytes);
    }
    bool saw(std::string_view line) const {
        for (const std::string& shown : t->shown) {
            if (shown == line) return true;
        }
        return false;
    }
    // The line shown right after `line`, or absent.
    std::optional<std::string> shownAfter(std::string_view line) const {
        const std::vector<std::string>& shown = t->shown;
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            if (shown[i] == line) return shown[i + 1];
        }
        return std::nullopt;
    }
    // From now on, `action` runs as soon as `line` has been shown.
    template <typename Action>
    void onLine(std::string line, Action action) {
        TestRun* self = t.get();
        self->run.console.plainLine = [self, line = std::move(line),
                                       action](std::string_view shown) {
            self->shown.emplace_back(shown);
            if (shown == line) action();
        };
    }
    bool sawStarting(std::string_view prefix) const {
        for (const std::string& shown : t->shown) {
            if (shown.starts_with(prefix)) return true;
        }
        return false;
    }
};

}  // namespace bbsfix
