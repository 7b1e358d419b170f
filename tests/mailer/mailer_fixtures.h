#pragma once
// Shared pieces of the mailer tests: a test run in a temporary directory, the
// caller records the writers get, and readers for little-endian fields.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/timestamps.h"
#include "platform/files.h"
#include "records/caller_record.h"
#include "support/system_files.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace mailer_test {

inline std::uint32_t stampOf(int year, int month, int day, int hour, int minute, int second) {
    return *PACKUNIX(Date{year, month, day},
                     static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second));
}

inline unsigned byteAt(std::string_view bytes, std::size_t offset) {
    return static_cast<unsigned char>(bytes.at(offset));
}

inline std::uint32_t le16(std::string_view bytes, std::size_t offset) {
    return byteAt(bytes, offset) | byteAt(bytes, offset + 1) << 8;
}

inline std::uint32_t le32(std::string_view bytes, std::size_t offset) {
    return le16(bytes, offset) | le16(bytes, offset + 2) << 16;
}

// The length byte and the character area of a counted text field.
struct Counted {
    unsigned length;
    std::string area;
};

inline Counted countedAt(std::string_view bytes, std::size_t offset, std::size_t area) {
    return {byteAt(bytes, offset), std::string(bytes.substr(offset + 1, area))};
}

inline std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    out.resize(width, ' ');
    return out;
}

inline void makeUnopenable(const std::string& nativePath) {
    putUnopenable(nativePath);
}

// A remote call of 5 March 1996, 14:07:09 to 14:49:39 (42 minutes 30 seconds).
inline CallerRecord remoteCall() {
    CallerRecord caller;
    caller.userName = "Harald Brenner";
    caller.bps = 28800;
    caller.line = 2;
    caller.loginTime = stampOf(1996, 3, 5, 14, 7, 9);
    caller.logoutTime = stampOf(1996, 3, 5, 14, 49, 39);
    caller.callFlags = 5;  // D-R-----
    caller.city = "Leipzig";
    caller.securityLevel = 100;
    caller.downloadCount = 7;
    caller.downloadKilobytes = 150;
    caller.age = 34;
    caller.rawRecord = std::string(140, 'r');
    return caller;
}

// What user-defined mode puts into the record: the two texts and the run's time.
inline CallerRecord userDefinedCall(std::string name, std::string city, std::uint32_t when) {
    CallerRecord caller;
    caller.userName = std::move(name);
    caller.bps = 0;
    caller.line = 2;
    caller.loginTime = when;
    caller.logoutTime = when;
    caller.callFlags = 0;
    caller.city = std::move(city);
    caller.securityLevel = 0;
    caller.downloadCount = 0;
    caller.downloadKilobytes = 0;
    caller.age = 0;
    return caller;
}

// Handles open in this process: a path that forgets to close shows here.
inline std::size_t openHandleCount() {
    return openDescriptors();
}

// Appends as another process would: one write at the end of the file.
inline void appendAsAnotherWriter(const std::string& nativePath, std::string_view bytes) {
    std::ofstream out(nativePath, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// A test run with files in a fresh directory; its read and write limits go
// with it.
class MailerTest : public ::testing::Test {
  protected:
    // Runs `action` once, right after the `occurrence`th shown status line that
    // starts with `prefix`: a fault or a rival writer at an exact step.
    void whenShown(std::string prefix, std::function<void()> action, int occurrence = 1) {
        auto previous = run().console.plainLine;
        run().console.plainLine = [previous, prefix = std::move(prefix), action = std::move(action),
                                   left = occurrence](std::string_view line) mutable {
            previous(line);
            if (left > 0 && line.starts_with(prefix) && --left == 0) action();
        };
    }

    // Only what a status line needs: the writers get no more of the run.
    StatusContext& run() { return t->run; }
    // The writers' target: a file of the test directory, line, lastcaller
    // file, task, and the fixture's header bytes and list length.
    WriterTarget target(std::string historyFile, int line, std::string lastcallerFile = {},
                        int task = 0) const {
        WriterTarget target;
        target.historyFile = std::move(historyFile);
        target.lastcallerFile = std::move(lastcallerFile);
        target.line = line;
        target.task = task;
        target.headerBytes = headerBytes;
        target.maxEntries = maxEntries;
        return target;
    }
    int maxEntries = 25;
    std::string headerBytes;
    const std::vector<std::string>& shown() const { return t->shown; }
    // The program's name of a file in the directory (DOS-form separator).
    std::string name(std::string_view file) const {
        return dir.path.string() + "\\" + std::string(file);
    }
    std::string native(std::string_view file) const { return dir.file(file); }

    TempDir dir;
    std::unique_ptr<TestRun> t = makeTestRun();
};

}  // namespace mailer_test
