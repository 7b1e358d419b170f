/*
 * Checks the platform file layer against real Win32 behaviour: sharing, device names, pipes,
 * positions, appending and mapped drives. Each test starts from its own fixture, whose scratch
 * directory holds a 14-byte LASTCALL.DAT, and the sizes and offsets expected for that file count
 * from those bytes. Direct Win32 calls play the other program, or set up and inspect state; the
 * platform functions are then called by name or through a handle. Tests that touch drive variables
 * change the environment of the whole process, so they do it through a guard that undoes the
 * change when its scope ends.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/open_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using platform::Access;
using platform::NativeHandle;
using platform::Share;

// Widens char by char with no code page conversion, so it holds for ASCII text only.
std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// A handle as another program holds it, with only the sharing given.
HANDLE holdWithSharing(const std::string& path, DWORD share) {
    // Windows checks sharing in both directions: a later opener must ask only for access allowed
    // here, and must itself share the reading and writing this handle already has.
    return CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets or clears one environment variable of the process for the guard's life.
class ScopedVariable {
  public:
    // Remembers the present value before it is replaced. A null value removes the variable, while
    // an empty string is passed on as a value.
    ScopedVariable(std::wstring name, const wchar_t* value) : name_(std::move(name)) {
        wchar_t old[1024];
        const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 1024);
        // The result is the length without the terminator when the value fits, but the size needed
        // when it does not, so only 1 to 1023 means that the buffer holds the value.
        if (length > 0 && length < 1024) old_ = std::wstring(old, length);
        SetEnvironmentVariableW(name_.c_str(), value);
    }
    // Passing null removes the variable, which is how one that was absent at the start becomes
    // absent again. Nested guards unwind in reverse order, so each puts back what it found.
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    // A copy would put the old value back a second time, perhaps in the middle of another guard's
    // life.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::wstring name_;
    // Empty when there was no value to keep; the destructor then removes the variable.
    std::optional<std::wstring> old_;
};

class WindowsFilesTest : public ::testing::Test {
  protected:
    // The body runs after the members are built, so the scratch directory already exists when the
    // file is written.
    WindowsFilesTest() { writeBytes(lastcall(), "LASTCALL BYTES"); }
    std::string lastcall() const { return dir.file("LASTCALL.DAT"); }
    // The defaults describe the common case: reading and writing, sharing everything, not
    // appending, and ordinary files only.
    NativeHandle open(const std::string& path, Access access = Access::ReadWrite,
                      Share share = Share::DenyNone, bool append = false, bool anyKind = false) {
        return platform::openFile(names, path, access, share, append, anyKind);
    }

    TempDir dir;
    platform::NameResolver names;
};

// Two handles of the same mode must coexist, see each other's writes, and leave room for a third
// opener. Both sharing modes are held to the same result.
TEST_F(WindowsFilesTest, DenyNoneOpensShareReadingWritingAndRenaming) {
    for (const Share share : {Share::DenyNone, Share::Compatibility}) {
        SCOPED_TRACE(share == Share::DenyNone ? "deny none" : "compatibility");
        platform::OpenFile first(open(lastcall(), Access::ReadWrite, share));
        platform::OpenFile second(open(lastcall(), Access::ReadWrite, share));
        ASSERT_TRUE(first.isOpen());
        ASSERT_TRUE(second.isOpen());
        // The end of the 14 bytes is offset 14, so the write of "+1" makes 16. The second handle
        // has a position of its own, still 0, and therefore reads the whole text.
        ASSERT_EQ(platform::seekFile(first.handle, 0, platform::SeekFrom::End), 14);
        ASSERT_EQ(platform::writeFile(first.handle, "+1"), 2u);
        EXPECT_EQ(platform::readBytes(second.handle, 64), "LASTCALL BYTES+1");
        // Another program that shares everything may open it beside them.
        const HANDLE other =
            holdWithSharing(lastcall(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        CloseHandle(other);
        // Puts back the 14 bytes that the next pass seeks over. Both handles are still open here,
        // so this write depends on their sharing too.
        writeBytes(lastcall(), "LASTCALL BYTES");
    }
}

// Covers the opposite case: the other program came first and its sharing shuts out a writer.
TEST_F(WindowsFilesTest, AFileHeldWithoutSharingDoesNotOpenAndCountsAsLocked) {
    struct Holder {
        const char* what;
        DWORD share;
    };
    // Sharing for readers is not enough, since the opens below ask for writing as well.
    const Holder holders[] = {
        {"no sharing", 0},
        {"readers only", FILE_SHARE_READ},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        const HANDLE held = holdWithSharing(lastcall(), holder.share);
        // Without a real holder the refusals below would prove nothing, so the test stops here.
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        for (const Share share : {Share::DenyNone, Share::Compatibility}) {
            platform::OpenFile file(open(lastcall(), Access::ReadWrite, share, true));
            EXPECT_FALSE(file.isOpen());
            // An unopened file has no size at all, which differs from the size 0 of an empty file
            // or a device.
            EXPECT_EQ(file.size(), std::nullopt) << "the caller's sign of a locked file";
        }
        EXPECT_EQ(platform::openAppending(names, lastcall()), platform::kInvalidHandle);
        // Must come before the next pass, whose own open would otherwise be refused, and before
        // the contents are read back.
        CloseHandle(held);
    }
    EXPECT_EQ(readBytesOf(lastcall()), "LASTCALL BYTES") << "nothing written";
    platform::OpenFile free(open(lastcall()));
    EXPECT_TRUE(free.isOpen()) << "opens again once the holder is gone";
}

// A reserved name must be seen as a device whatever directory or extension is put around it, and
// names that merely resemble one must stay ordinary files.
TEST_F(WindowsFilesTest, DeviceNamesAreNoFiles) {
    struct Case {
        const char* name;
        bool device;
    };
    // The rows fix the rule: letter case, an extension and spaces before the dot do not matter,
    // but the rest must match whole. "NUL .DAT" is therefore NUL, while NULL.DAT and XNUL are
    // files. COM and LPT take one digit from 1 to 9, so COM1 is a device and COM0, COM10 and a
    // bare LPT are not.
    const Case cases[] = {
        {"NUL", true},          {"nul.txt", true},  {"NUL .DAT", true},  {"CON", true},
        {"PRN.LOG", true},      {"aux", true},      {"COM1", true},      {"com9.dat", true},
        {"LPT1", true},         {"LPT9.TXT", true}, {"CONIN$", true},    {"COM0", false},
        {"COM10", false},       {"LPT", false},     {"NULL.DAT", false}, {"CONFIG.SYS", false},
        {"AUXFILE.DAT", false}, {"XNUL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // Ordinary names need a file on disk to be found and opened. A device is expected to be
        // found with nothing created.
        if (!c.device) writeBytes(path, "FILE");
        // A device answers to its name in every directory, the current one too.
        std::vector<std::string> spellings{path};
        // The bare spelling is tried for devices only, because the ordinary files exist in the
        // scratch directory and not in the current one.
        if (c.device) spellings.push_back(c.name);
        for (const std::string& name : spellings) {
            platform::OpenFile file(open(name));
            EXPECT_EQ(file.isOpen(), !c.device);
            EXPECT_TRUE(platform::fileExists(names, name)) << "found, as a FIFO is";
            EXPECT_FALSE(platform::directoryExists(names, name));
            // A device counts as existing with size 0, yet it can't be created, appended to or
            // replaced.
            if (c.device) {
                EXPECT_EQ(platform::fileSize(names, name), 0u);
                EXPECT_EQ(platform::createFile(names, name), platform::kInvalidHandle);
                EXPECT_EQ(platform::openAppending(names, name), platform::kInvalidHandle);
                EXPECT_FALSE(platform::canBeReplaced(name));
            }
        }
    }
}

TEST_F(WindowsFilesTest, DevicesAndPipesOpenOnlyWhereAnyKindIsAsked) {
    // The process id keeps test programs running side by side from claiming the same pipe name.
    const std::string pipeName = "\\\\.\\pipe\\rdx-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(wide(pipeName).c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 4, 512, 512, 0, nullptr);
    // One instance of the pipe exists, and a client that connects occupies it until the server
    // disconnects it. The first loop must therefore be refused without connecting, or the second
    // could not open the pipe.
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string& name : {std::string("NUL"), std::string("COM1.TXT"), pipeName,
                                    std::string("//./pipe/rdx-none")}) {
        SCOPED_TRACE(name);
        // Without the last argument of open, a device or pipe is refused even for appending, in
        // either slash style and whether or not a server is there.
        EXPECT_EQ(open(name, Access::Write, Share::Compatibility, true), platform::kInvalidHandle);
    }
    // A log may go to NUL or a pipe, never blocking.
    for (const std::string& name : {std::string("NUL"), pipeName}) {
        SCOPED_TRACE(name);
        platform::OpenFile log(open(name, Access::Write, Share::Compatibility, true, true));
        ASSERT_TRUE(log.isOpen());
        // Nobody reads the server end. The six bytes fit its 512-byte buffer, so the write can
        // finish anyway.
        EXPECT_EQ(platform::writeFile(log.handle, "LINE\r\n"), 6u);
        EXPECT_EQ(log.size(), 0u) << "sized as POSIX sizes a device";
    }
    CloseHandle(pipe);
    // A directory is never a file.
    EXPECT_EQ(open(dir.path.string(), Access::Read, Share::DenyNone, false, true),
              platform::kInvalidHandle);
}

// A count of 0 has two meanings, the end of the file or a refused read, and only the failed flag
// tells them apart.
TEST_F(WindowsFilesTest, ReadsTellTheEndFromAnError) {
    platform::OpenFile file(open(lastcall(), Access::Read));
    char buffer[64];
    // Asking for 64 bytes where 14 remain gives a short count, which is not a failure. It leaves
    // the position at 14 for the next read.
    platform::ReadResult all = platform::readFile(file.handle, buffer, sizeof buffer);
    EXPECT_EQ(all.count, 14u);
    EXPECT_FALSE(all.failed);
    platform::ReadResult atEnd = platform::readFile(file.handle, buffer, sizeof buffer);
    EXPECT_EQ(atEnd.count, 0u);
    EXPECT_FALSE(atEnd.failed);
    // A handle opened for writing alone has no right to read, which makes the read fail for
    // certain.
    platform::OpenFile writeOnly(open(lastcall(), Access::Write));
    platform::ReadResult refused = platform::readFile(writeOnly.handle, buffer, sizeof buffer);
    EXPECT_EQ(refused.count, 0u);
    EXPECT_TRUE(refused.failed);
}

// The position moves only by seeking here: reads at an offset and truncation must leave it where
// it was.
TEST_F(WindowsFilesTest, SeekSizeTruncateAndReadAtKeepThePosition) {
    platform::OpenFile file(open(lastcall()));
    EXPECT_EQ(platform::handleSize(file.handle), 14u);
    EXPECT_EQ(platform::seekFile(file.handle, 4, platform::SeekFrom::Start), 4);
    EXPECT_EQ(platform::seekFile(file.handle, 2, platform::SeekFrom::Current), 6);
    // Five back from the end of 14 bytes is 9, where "BYTES" begins.
    EXPECT_EQ(platform::seekFile(file.handle, -5, platform::SeekFrom::End), 9);
    EXPECT_EQ(platform::readAt(file.handle, 0, 8), "LASTCALL");
    EXPECT_EQ(platform::readAt(file.handle, 9, 100), "BYTES") << "fewer at the end";
    // ReadFile with an explicit offset moves the position of a synchronous handle, so readAt has
    // to keep or restore the 9 set above.
    EXPECT_EQ(platform::seekFile(file.handle, 0, platform::SeekFrom::Current), 9);
    EXPECT_TRUE(platform::truncateFile(file.handle, 8));
    EXPECT_EQ(platform::handleSize(file.handle), 8u);
    // The file now ends at 8, so the position lies one past the end. That is legal and must not be
    // pulled back.
    EXPECT_EQ(platform::seekFile(file.handle, 0, platform::SeekFrom::Current), 9);
    // A target before the start is reported as -1.
    EXPECT_EQ(platform::seekFile(file.handle, -1, platform::SeekFrom::Start), -1);
    EXPECT_EQ(readBytesOf(lastcall()), "LASTCALL");
}

// Catches text-mode translation, which would alter line ends or stop at the 0x1A mark.
TEST_F(WindowsFilesTest, BytesMoveUnchangedBothWays) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    // Seven more bytes after the 256 single values make 263 in all.
    every += "\r\n\n\x1A\r\r\n";
    platform::OpenFile file(platform::createFile(names, dir.file("BINARY.DAT")));
    ASSERT_TRUE(file.isOpen());
    // The pieces of 100 and 163 bytes go out in order as one run, and the result is their sum,
    // 263.
    ASSERT_EQ(platform::writeGathered({}, file.handle, {every.substr(0, 100), every.substr(100)}),
              every.size());
    // Asks for ten bytes more than exist, so extra bytes at the end would show up as well.
    EXPECT_EQ(platform::readAt(file.handle, 0, every.size() + 10), every);
    EXPECT_EQ(readBytesOf(dir.file("BINARY.DAT")), every);
}

TEST_F(WindowsFilesTest, AppendingHandlesWriteAtTheEndWhateverTheirPosition) {
    platform::OpenFile first(open(lastcall(), Access::ReadWrite, Share::DenyNone, true));
    platform::OpenFile second(platform::openAppending(names, lastcall()));
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    // Moves to the front on purpose: an appending handle must ignore this when it writes.
    platform::seekFile(first.handle, 0, platform::SeekFrom::Start);
    EXPECT_EQ(platform::writeFile(first.handle, "|ONE"), 4u);
    // The two pieces land together at the end. The file grows from 14 to 18, then to 22, and the
    // next write takes it to 28.
    EXPECT_EQ(platform::writeGathered({}, second.handle, {"|TW", "O"}), 4u);
    EXPECT_EQ(platform::writeFile(first.handle, "|THREE"), 6u);
    EXPECT_EQ(readBytesOf(lastcall()), "LASTCALL BYTES|ONE|TWO|THREE");
    // A failed write is cut back through the same handle.
    EXPECT_TRUE(platform::truncateFile(first.handle, 14));
    EXPECT_EQ(readBytesOf(lastcall()), "LASTCALL BYTES");
}

// CreateFileW with CREATE_ALWAYS refuses an existing hidden file unless the hidden attribute is
// passed too, so plain creation would fail here.
TEST_F(WindowsFilesTest, CreateEmptiesAnExistingFileAndKeepsItHidden) {
    ASSERT_TRUE(SetFileAttributesW(wide(lastcall()).c_str(), FILE_ATTRIBUTE_HIDDEN));
    platform::OpenFile file(platform::createFile(names, lastcall()));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(platform::handleSize(file.handle), 0u);
    EXPECT_NE(GetFileAttributesW(wide(lastcall()).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Names are resolved afresh on each call, and a directory is neither a file nor something with a
// size.
TEST_F(WindowsFilesTest, ExistenceAndSizeByName) {
    fs::create_directories(dir.path / "SUB");
    EXPECT_TRUE(platform::fileExists(names, lastcall()));
    EXPECT_EQ(platform::fileSize(names, lastcall()), 14u);
    EXPECT_FALSE(platform::directoryExists(names, lastcall()));
    EXPECT_FALSE(platform::fileExists(names, dir.file("SUB")));
    EXPECT_TRUE(platform::directoryExists(names, dir.file("SUB")));
    // No size, rather than 0, keeps a directory apart from an empty file.
    EXPECT_EQ(platform::fileSize(names, dir.file("SUB")), std::nullopt);
    EXPECT_FALSE(platform::fileExists(names, dir.file("MISSING.DAT")));
    EXPECT_TRUE(platform::fileExists(names, dir.file("lastcall.dat"))) << "any case";
    EXPECT_TRUE(platform::renameFile(names, lastcall(), dir.file("MOVED.DAT")));
    EXPECT_TRUE(platform::deleteFile(names, dir.file("MOVED.DAT")));
    // The second deletion finds nothing and must say so.
    EXPECT_FALSE(platform::deleteFile(names, dir.file("MOVED.DAT")));
}

// The search reports entries equal to the name except for letter case, as full paths in the
// spelling found on disk.
TEST_F(WindowsFilesTest, CaseVariantsAreTheOneSpellingThatDiffers) {
    writeBytes(dir.file("asclast.tmp"), "OLD");
    EXPECT_EQ(platform::caseVariants(dir.path.string(), "ASCLAST.TMP"),
              std::vector<std::string>{dir.file("asclast.tmp")});
    // The exact spelling is not a variant of itself, so the same file now yields nothing.
    EXPECT_TRUE(platform::caseVariants(dir.path.string(), "asclast.tmp").empty());
    // A directory that is missing gives an empty list.
    EXPECT_TRUE(platform::caseVariants(dir.file("NONE"), "X").empty());
}

// Drive C: of the DOS emulator mapped onto the scratch directory.
TEST_F(WindowsFilesTest, MappedDrivesStandForTheirDirectoriesOthersAreRealDrives) {
    fs::create_directories(dir.path / "CONCORD");
    writeBytes(dir.file("CONCORD\\LASTCALL.DAT"), "MAPPED");
    const std::wstring mapped = dir.path.wstring();
    ScopedVariable drive(L"RELAYDEX_DRIVE_C", mapped.c_str());
    struct Row {
        const char* name;
        const char* below;  // the path below the mapped directory
    };
    // The drive prefix gives way to the mapped directory, slashes become backslashes and doubled
    // ones collapse. "c:/concord/lastcall.dat" becomes the directory plus "\concord\lastcall.dat",
    // with its letter case kept. A name with no slash after the colon starts at the mapped root,
    // and "C:" alone is the directory itself.
    const Row rows[] = {
        {"C:\\CONCORD\\LASTCALL.DAT", "\\CONCORD\\LASTCALL.DAT"},
        {"c:/concord/lastcall.dat", "\\concord\\lastcall.dat"},
        {"C:CONCORD\\LASTCALL.DAT", "\\CONCORD\\LASTCALL.DAT"},
        {"C:\\\\CONCORD\\LASTCALL.DAT", "\\CONCORD\\LASTCALL.DAT"},
        {"C:", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::resolvePath(names, row.name), dir.path.string() + row.below);
        EXPECT_EQ(platform::unmappedDriveVariable(row.name), std::nullopt);
    }
    // Opening takes the unresolved DOS name, so the mapping applies inside the call.
    platform::OpenFile file(open("C:\\CONCORD\\LASTCALL.DAT", Access::Read));
    EXPECT_EQ(platform::readBytes(file.handle, 64), "MAPPED");
    {
        // Windows ignores case in variable names, so both guards act on one variable. The inner
        // one restores it to unset, then the outer one restores the mapping.
        ScopedVariable upper(L"RELAYDEX_DRIVE_C", nullptr);
        ScopedVariable lower(L"RELAYDEX_DRIVE_c", mapped.c_str());
        EXPECT_EQ(platform::resolvePath(names, "C:\\X"), dir.path.string() + "\\X");
    }
    {
        ScopedVariable upper(L"RELAYDEX_DRIVE_C", nullptr);
        // An empty value counts as no mapping.
        ScopedVariable empty(L"RELAYDEX_DRIVE_c", L"");
        EXPECT_EQ(platform::resolvePath(names, "C:\\X"), "C:\\X") << "the real drive";
    }
    // With no drive letter there is nothing to map, and only the slashes are changed.
    EXPECT_EQ(platform::resolvePath(names, "\\BBS/LASTCALL.DAT"), "\\BBS\\LASTCALL.DAT");
    EXPECT_EQ(platform::resolvePath(names, ""), std::nullopt);
}

// Letters are taken from the host at run time, as which drives exist differs between machines.
TEST_F(WindowsFilesTest, OnlyADriveTheHostLacksMustBeMapped) {
    const DWORD drives = GetLogicalDrives();
    char present = 0;
    char absent = 0;
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        // Bit 0 stands for A, so D is bit 3, the value 8.
        const bool there = (drives & (1u << (letter - 'A'))) != 0;
        if (there && present == 0) present = letter;
        if (!there && absent == 0) absent = letter;
    }
    // A host with D to Y all in use offers no letter to test with, and the test fails here.
    ASSERT_NE(absent, 0);
    const std::wstring absentVariable = std::wstring(L"RELAYDEX_DRIVE_") + wchar_t(absent);
    // A mapping left in the environment would make the absent drive resolve.
    ScopedVariable unsetAbsent(absentVariable, nullptr);
    const std::string missing = std::string(1, absent) + ":\\CONCORD\\LASTCALL.DAT";
    EXPECT_EQ(platform::resolvePath(names, missing), std::nullopt);
    EXPECT_FALSE(platform::fileExists(names, missing));
    EXPECT_EQ(platform::unmappedDriveVariable(missing), std::string("RELAYDEX_DRIVE_") + absent);
    // In ASCII a lowercase letter is 32 above its capital. The variable reported keeps the capital
    // form.
    const std::string lowerMissing = std::string(1, char(absent + 32)) + ":X.DAT";
    EXPECT_EQ(platform::unmappedDriveVariable(lowerMissing),
              std::string("RELAYDEX_DRIVE_") + absent);
    // A machine may have no drive from D to Y, in which case this half is skipped.
    if (present != 0) {
        const std::wstring presentVariable = std::wstring(L"RELAYDEX_DRIVE_") + wchar_t(present);
        ScopedVariable unsetPresent(presentVariable, nullptr);
        const std::string real = std::string(1, present) + ":\\X.DAT";
        EXPECT_EQ(platform::resolvePath(names, real), real);
        EXPECT_EQ(platform::unmappedDriveVariable(real), std::nullopt);
    }
    // None of these starts with a letter and a colon, so there is no drive to ask a mapping for.
    for (const char* name : {"\\CONCORD\\LASTCALL.DAT", "CONCORD/X", "1:\\X", "D", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::unmappedDriveVariable(name), std::nullopt);
    }
}

}  // namespace
