/*
 * Exercises the platform file layer against real files in a temporary directory, asking for them
 * by DOS-style names and comparing the answers with what the file system holds. The FilesTest
 * fixture maps drive C: onto that directory through an environment variable and keeps one
 * NameResolver, which carries what earlier calls learnt of names into later ones; a fresh or
 * reassigned resolver stands for a new run. Environment and current directory belong to the whole
 * process, so guard objects change them and put them back at scope end. Towards the end, random
 * trees of names differing in case are looked up both by the platform calls and by a slow model
 * written here, and the two must agree. Tests of temporary files plant old, recent and foreign
 * names and then check which of them survive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/text.h"
#include "platform/files.h"
#include "platform/files_posix_shared.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears one environment variable for the life of the guard.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        // The old value is copied before apply runs, because setenv or unsetenv may invalidate the
        // pointer getenv returned. A variable that was not set leaves old_ empty, so the
        // destructor unsets it again instead of leaving an empty value behind.
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        apply(value);
    }
    // Guards on the same variable may be nested as long as they end in reverse order, which block
    // scope ensures: an inner guard puts back the value the outer one had set, not the value from
    // before the test.
    ~ScopedVariable() { apply(old_); }
    // A copy would restore the variable a second time, possibly after another guard had given it a
    // new value.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // No value unsets the variable, while a string, even an empty one, sets it; the two states
    // stay distinct. The last argument of setenv makes it overwrite a value already there.
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Moves the process into another directory for the life of the guard. The member initialiser reads
// the current directory before the constructor body changes it, so old_ holds the place to return
// to. Tests make the guard after the directory object it points into, so the process has left that
// directory before the object goes.
class ScopedCurrentDirectory {
  public:
    explicit ScopedCurrentDirectory(const fs::path& to) : old_(fs::current_path()) {
        fs::current_path(to);
    }
    // The directory returned to must still exist at this point: this overload throws on failure,
    // and an exception leaving a destructor ends the process.
    ~ScopedCurrentDirectory() { fs::current_path(old_); }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

  private:
    fs::path old_;
};

// Lists the entries directly inside a directory, subdirectories included, without descending into
// them.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to make them comparable.
    // The order is by byte, which puts upper case first: "INFO.1" comes before "lastcall.dat".
    std::sort(names.begin(), names.end());
    return names;
}

// Opens, reads and closes in one step, so that a test can compare content by DOS name. A failed
// open yields the marker "<no open>", which keeps it apart from a file that opened but gave no
// bytes. At most 65536 bytes are read, far more than these tests write.
std::string readAll(const platform::NameResolver& names, std::string_view dosName) {
    platform::NativeHandle handle =
        platform::openFile(names, dosName, platform::Access::Read, platform::Share::DenyNone);
    if (!platform::isValid(handle)) return "<no open>";
    std::string bytes = platform::readBytes(handle, 1 << 16);
    platform::closeFile(handle);
    return bytes;
}

// A node laid out in lower case, as a sysop would unpack it on Linux, with
// drive C: mapped onto the temporary directory.
class FilesTest : public ::testing::Test {
  protected:
    // The drive variable is set from dir.path, which is ready by then because dir is declared
    // before drive_; members are initialised in order of declaration, whatever the initialiser
    // list says.
    FilesTest() : drive_("RELAYDEX_DRIVE_C", dir.path.string()) {
        fs::create_directories(dir.path / "home/bbs/concord");
        // These are 14 bytes, a length several tests rely on: they expect a size of 14, or
        // overwrite the first 8 and look for the remaining " BYTES".
        writeBytes(lastcall(), "LASTCALL BYTES");
    }

    // The native path in the spelling that is on disk, which is what a lookup by upper-case DOS
    // name is expected to return.
    std::string lastcall() const { return dir.file("home/bbs/concord/lastcall.dat"); }
    fs::path concord() const { return dir.path / "home/bbs/concord"; }

    // Declared ahead of drive_, so it is also destroyed after it: the variable is put back while
    // the directory object still exists.
    TempDir dir;
    // What the run of the test remembers of its names.
    platform::NameResolver names;

  private:
    ScopedVariable drive_;
};

// Eight spellings of one file must lead to the same native path. Each goes through resolving,
// checking, sizing and reading, so these calls cannot disagree about a name. The rows share one
// resolver, so later spellings are also looked up with whatever the earlier ones left in it.
TEST_F(FilesTest, NamesResolveAcrossSeparatorsAndCase) {
    const std::string native = dir.prefix();
    struct Row {
        const char* what;
        // Held as a string because two rows are put together at run time from the path of the
        // temporary directory.
        std::string name;
    };
    const Row rows[] = {
        {"drive, backslashes, upper case", "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"},
        {"drive, slashes, exact case", "C:/home/bbs/concord/lastcall.dat"},
        {"mixed separators and case", "C:\\home/BBS\\Concord/LastCall.Dat"},
        {"doubled separators", "C:\\\\HOME\\\\BBS//CONCORD\\LASTCALL.DAT"},
        {"lower-case drive letter", "c:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"},
        {"drive-relative", "C:HOME\\BBS\\CONCORD\\LASTCALL.DAT"},
        {"native absolute prefix, DOS rest", native + "HOME\\BBS/CONCORD\\LASTCALL.DAT"},
        // The system holds paths in upper case, also native ones taken from the environment.
        {"absolute path upper-cased from the root",
         upperAscii(native) + "HOME/BBS/CONCORD\\LASTCALL.DAT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(platform::resolvePath(names, row.name), lastcall());
        EXPECT_TRUE(platform::fileExists(names, row.name));
        EXPECT_EQ(platform::fileSize(names, row.name), 14u);
        EXPECT_EQ(readAll(names, row.name), "LASTCALL BYTES");
    }
}

// Needs a file system that tells case apart, since both spellings live side by side. Each request
// must reach its own twin, which shows that neither the upper-case nor the lower-case file shadows
// the other.
TEST_F(FilesTest, ExactNameWinsOverCaseInsensitiveMatch) {
    writeBytes(dir.file("home/bbs/concord/LASTCALL.DAT"), "UPPER");
    EXPECT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), "UPPER");
    EXPECT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\lastcall.dat"), "LASTCALL BYTES");
}

// With the process inside "home", names without a drive or leading separator begin there. The last
// check asks for a directory that lies one level deeper, under "bbs", and expects a miss: a
// relative name is not searched for further down.
TEST_F(FilesTest, RelativeNamesStartAtTheCurrentDirectory) {
    ScopedCurrentDirectory inside(dir.path / "home");
    EXPECT_EQ(readAll(names, "BBS\\CONCORD\\LASTCALL.DAT"), "LASTCALL BYTES");
    EXPECT_EQ(readAll(names, ".\\BBS/CONCORD\\LASTCALL.DAT"), "LASTCALL BYTES");
    EXPECT_FALSE(platform::fileExists(names, "CONCORD\\LASTCALL.DAT"));
}

// A bare drive resolves to the mapped directory itself, with no separator added. Resolving is not
// the same as being a file, so the existence check and the open both turn directories down.
TEST_F(FilesTest, DriveAloneNamesItsDirectory) {
    EXPECT_EQ(platform::resolvePath(names, "C:"), dir.path.string());
    EXPECT_FALSE(platform::fileExists(names, "C:")) << "a directory is not a file";
    EXPECT_EQ(
        platform::openFile(names, "C:\\HOME", platform::Access::Read, platform::Share::DenyNone),
        platform::kInvalidHandle);
}

TEST_F(FilesTest, UnmappedDriveAndEmptyNameNameNoFile) {
    ScopedVariable unmapped("RELAYDEX_DRIVE_D", std::nullopt);
    ScopedVariable blank("RELAYDEX_DRIVE_E", "");
    // Standing in the temporary directory makes a mistake visible: if a name without a usable
    // drive were taken as relative, the create below would leave an entry here and the final
    // listing would show it.
    ScopedCurrentDirectory inside(dir.path);
    for (const char* name :
         {"D:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", "D:LASTCALL.DAT", "D:", "E:\\NEW.DAT", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::resolvePath(names, name), std::nullopt);
        EXPECT_FALSE(platform::fileExists(names, name));
        EXPECT_EQ(platform::fileSize(names, name), std::nullopt);
        EXPECT_EQ(
            platform::openFile(names, name, platform::Access::ReadWrite, platform::Share::DenyNone),
            platform::kInvalidHandle);
        EXPECT_EQ(platform::createFile(names, name), platform::kInvalidHandle);
        EXPECT_FALSE(platform::deleteFile(names, name));
    }
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"home"}) << "nothing created";
}

// The same resolver is used before, during and after the change of mapping, so the variable must
// be consulted at each of these lookups and not kept from an earlier one.
TEST_F(FilesTest, DriveMappingFollowsTheVariable) {
    TempDir other;
    writeBytes(other.file("lastcall.dat"), "OTHER DRIVE");
    {
        ScopedVariable remapped("RELAYDEX_DRIVE_C", other.path.string());
        EXPECT_EQ(readAll(names, "C:\\LASTCALL.DAT"), "OTHER DRIVE");
    }
    // The inner guard has ended, so C: means the fixture's directory again. That one has no
    // lastcall.dat at its top, and the file of the other directory must not linger.
    EXPECT_FALSE(platform::fileExists(names, "C:\\LASTCALL.DAT"));
    EXPECT_TRUE(platform::fileExists(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"));
}

TEST_F(FilesTest, ALowerCaseDriveVariableMapsTooTheUpperCaseOneWins) {
    TempDir lower;
    writeBytes(lower.file("lastcall.dat"), "LOWER");
    // The upper-case variable is cleared explicitly, because it takes precedence and a value
    // inherited from the environment would hide the lower-case one under test.
    ScopedVariable upperUnset("RELAYDEX_DRIVE_L", std::nullopt);
    ScopedVariable lowerSet("RELAYDEX_DRIVE_l", lower.path.string());
    EXPECT_EQ(readAll(names, "L:\\LASTCALL.DAT"), "LOWER");
    EXPECT_EQ(readAll(names, "l:\\lastcall.dat"), "LOWER");
    // A mapping through the lower-case variable counts as a mapping, so there is no variable to
    // report.
    EXPECT_EQ(platform::unmappedDriveVariable("L:\\LASTCALL.DAT"), std::nullopt);
    {
        // With both variables set, L: must switch to the fixture's tree: the file at the top of
        // the other directory disappears and the deeper one appears.
        ScopedVariable upperSet("RELAYDEX_DRIVE_L", dir.path.string());
        EXPECT_FALSE(platform::fileExists(names, "L:\\LASTCALL.DAT"));
        EXPECT_TRUE(platform::fileExists(names, "L:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"));
    }
}

// The answer names the variable a user would have to set, in upper case even where the drive was
// written "d:". Names with no drive letter, such as a leading digit before the colon or a lone
// "D", have no variable to name.
TEST_F(FilesTest, TheVariableOfAnUnmappedDriveIsNamed) {
    ScopedVariable unmapped("RELAYDEX_DRIVE_D", std::nullopt);
    // The lower-case variables are cleared as well, since a value in either of them would map the
    // drive and change the expected answer.
    ScopedVariable unmappedLower("RELAYDEX_DRIVE_d", std::nullopt);
    ScopedVariable blank("RELAYDEX_DRIVE_E", "");
    ScopedVariable blankLower("RELAYDEX_DRIVE_e", std::nullopt);
    struct Case {
        const char* name;
        std::optional<std::string> variable;
    };
    const Case cases[] = {
        {"D:\\CONCORD\\LASTCALL.DAT", "RELAYDEX_DRIVE_D"},
        {"d:lastcall.dat", "RELAYDEX_DRIVE_D"},
        {"E:\\NEW.DAT", "RELAYDEX_DRIVE_E"},
        {"C:\\HOME", std::nullopt},  // mapped by the fixture
        {"\\CONCORD\\LASTCALL.DAT", std::nullopt},
        {"CONCORD/LASTCALL.DAT", std::nullopt},
        {"1:\\X", std::nullopt},
        {"D", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::unmappedDriveVariable(c.name), c.variable);
    }
}

// Six opens, three kinds of access with and without appending, ask for a file that does not exist.
// Append is the case to watch, since opening to append often creates a file elsewhere; here
// creation is left to other calls, and the listing must stay as it was.
TEST_F(FilesTest, OpenNeverCreates) {
    for (platform::Access access :
         {platform::Access::Read, platform::Access::Write, platform::Access::ReadWrite}) {
        SCOPED_TRACE(static_cast<int>(access));
        for (bool append : {false, true}) {
            EXPECT_EQ(platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\USERINFO.DAT", access,
                                         platform::Share::DenyNone, append),
                      platform::kInvalidHandle);
        }
    }
    EXPECT_EQ(namesIn(concord()), std::vector<std::string>{"lastcall.dat"});
}

TEST_F(FilesTest, OpenForReadWriteAndCloseLeavesTheFileAsItWas) {
    // The length is passed because the first byte is zero and would otherwise end the string at
    // once. The bytes include a line end and control values, so any treatment of the file as text
    // would show in the comparison.
    const std::string bytes("\x00\x01\x1a\xff\r\n\x1a", 7);
    writeBytes(lastcall(), bytes);
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT",
                           platform::Access::ReadWrite, platform::Share::Compatibility);
    ASSERT_TRUE(platform::isValid(handle));
    // Moving by 0 from the current position changes nothing and returns the offset, which makes it
    // a way to ask where the handle stands.
    EXPECT_EQ(platform::seekFile(handle, 0, platform::SeekFrom::Current), 0) << "starts at 0";
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(lastcall()), bytes);
}

// Without the close-on-exec flag a program started by the process would inherit the descriptor and
// keep the file open. Opening and creating are checked separately, since each hands out its own
// handle.
TEST_F(FilesTest, OpenedHandlesAreClosedOnExec) {
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", platform::Access::Read,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    EXPECT_TRUE(::fcntl(platform::posix::descriptor(handle), F_GETFD) & FD_CLOEXEC);
    platform::closeFile(handle);
    platform::NativeHandle created = platform::createFile(names, "C:\\NEW.DAT");
    ASSERT_TRUE(platform::isValid(created));
    EXPECT_TRUE(::fcntl(platform::posix::descriptor(created), F_GETFD) & FD_CLOEXEC);
    platform::closeFile(created);
}

TEST_F(FilesTest, WriteOnlyOpenCannotRead) {
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", platform::Access::Write,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    char byte = 0;
    // The refused read must also leave the position alone, because the write that follows is
    // expected to land at offset 0.
    EXPECT_EQ(platform::readFile(handle, &byte, 1).count, 0u);
    // Eight bytes replace the first eight of fourteen, and the other six stay: "LASTCALL BYTES"
    // becomes "lastcall BYTES".
    EXPECT_EQ(platform::writeFile(handle, "lastcall"), 8u);
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(lastcall()), "lastcall BYTES") << "overwritten in place, not truncated";
}

// Both handles are open at once, and the order of the writes has to be the order in the file.
// After "HEAD" and "AAAA" the first handle has reached offset 8; the second then writes up to 14.
// Were "CC" written at the first handle's own offset it would overwrite the start of "BBBBBB", so
// appending has to look for the end of the file at each write.
TEST_F(FilesTest, AppendingHandlesInterleaveWithoutOverwriting) {
    writeBytes(lastcall(), "HEAD");
    const char* name = "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT";
    platform::NativeHandle first = platform::openFile(names, name, platform::Access::ReadWrite,
                                                      platform::Share::DenyNone, true);
    platform::NativeHandle second =
        platform::openFile(names, name, platform::Access::Write, platform::Share::DenyNone, true);
    ASSERT_TRUE(platform::isValid(first));
    ASSERT_TRUE(platform::isValid(second));
    EXPECT_EQ(platform::writeFile(first, "AAAA"), 4u);
    EXPECT_EQ(platform::writeFile(second, "BBBBBB"), 6u);
    EXPECT_EQ(platform::writeFile(first, "CC"), 2u);
    platform::closeFile(first);
    platform::closeFile(second);
    EXPECT_EQ(readBytesOf(lastcall()), "HEADAAAABBBBBBCC");
}

// Two outcomes of the same call. "INFO.1" has no match and is created as spelled, while
// "LASTCALL.DAT" matches the existing lower-case file, which is emptied and reused under its own
// name; a second file beside it would split the data between two spellings.
TEST_F(FilesTest, CreateUsesTheGivenNameUnlessAMatchExists) {
    platform::NativeHandle created = platform::createFile(names, "C:\\HOME\\BBS\\CONCORD\\INFO.1");
    ASSERT_TRUE(platform::isValid(created));
    EXPECT_EQ(platform::writeFile(created, "NEW INFO"), 8u);
    platform::closeFile(created);

    platform::NativeHandle truncated =
        platform::createFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT");
    ASSERT_TRUE(platform::isValid(truncated));
    EXPECT_EQ(platform::handleSize(truncated), 0u) << "truncated";
    EXPECT_EQ(platform::writeFile(truncated, "REWRITTEN"), 9u);
    // The handle stands at 9 after the write, so it has to go back to the start before the content
    // can be read.
    EXPECT_EQ(platform::seekFile(truncated, 0, platform::SeekFrom::Start), 0);
    EXPECT_EQ(platform::readBytes(truncated, 100), "REWRITTEN") << "created for reading too";
    platform::closeFile(truncated);

    // Two entries and no more: the existing file kept its lower-case name and gained no upper-case
    // twin.
    EXPECT_EQ(namesIn(concord()), (std::vector<std::string>{"INFO.1", "lastcall.dat"}));
    EXPECT_EQ(readBytesOf(concord() / "INFO.1"), "NEW INFO");
    EXPECT_EQ(readBytesOf(lastcall()), "REWRITTEN");
}

// Creating a file does not create the directories leading to it; the call fails and leaves nothing
// behind.
TEST_F(FilesTest, CreateInAMissingDirectoryFails) {
    EXPECT_EQ(platform::createFile(names, "C:\\HOME\\NOWHERE\\RELAYDEX.LOG"),
              platform::kInvalidHandle);
    EXPECT_FALSE(fs::exists(dir.path / "home/NOWHERE"));
}

// With the last argument of createFile set, an existing link is replaced by a regular file instead
// of being written through. The loop also covers a plain file and a name that is free, for which
// the argument must make no difference to the result.
TEST_F(FilesTest, ReplaceLinkCreatesInPlaceOfTheLink) {
    TempDir outside;
    const std::string target = outside.file("precious.dat");
    writeBytes(target, "PRECIOUS");
    // The links are made in lower case and asked for in upper case, so the replacement has to find
    // the entry regardless of case and then act on the link itself, not on the file it leads to.
    fs::create_symlink(target, concord() / "relaydex.$$$");
    fs::create_symlink(outside.file("missing.dat"), concord() / "dangling.dat");

    struct Row {
        const char* what;
        const char* name;
        // The path expected on disk afterwards. It keeps the existing spelling where an entry
        // matched, and takes the requested one for "FRESH.DAT", which matched nothing.
        fs::path entry;
    };
    const Row rows[] = {
        {"link to a file", "C:\\HOME\\BBS\\CONCORD\\RELAYDEX.$$$", concord() / "relaydex.$$$"},
        {"dangling link", "C:\\HOME\\BBS\\CONCORD\\DANGLING.DAT", concord() / "dangling.dat"},
        {"plain file", "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", lastcall()},
        {"new file", "C:\\HOME\\BBS\\CONCORD\\FRESH.DAT", concord() / "FRESH.DAT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::NativeHandle handle = platform::createFile(names, row.name, true);
        ASSERT_TRUE(platform::isValid(handle));
        EXPECT_EQ(platform::writeFile(handle, "NEW"), 3u);
        platform::closeFile(handle);
        // symlink_status does not follow links. Asking through the link would report a regular
        // file even if the link were still in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(row.entry)));
        EXPECT_EQ(readBytesOf(row.entry.string()), "NEW");
    }
    EXPECT_EQ(readBytesOf(target), "PRECIOUS");
    // Following the dangling link would have created its target, so its absence shows that the
    // link was replaced and not opened.
    EXPECT_FALSE(fs::exists(outside.file("missing.dat")));
}

// The counterpart without the extra argument: the link stays, and the file behind it is truncated
// and rewritten. The shorter "NEW" in place of "OLD CONTENT" shows the truncation too.
TEST_F(FilesTest, PlainCreateFollowsALink) {
    TempDir outside;
    const std::string target = outside.file("target.dat");
    writeBytes(target, "OLD CONTENT");
    fs::create_symlink(target, concord() / "link.dat");
    platform::NativeHandle handle = platform::createFile(names, "C:\\HOME\\BBS\\CONCORD\\LINK.DAT");
    ASSERT_TRUE(platform::isValid(handle));
    EXPECT_EQ(platform::writeFile(handle, "NEW"), 3u);
    platform::closeFile(handle);
    EXPECT_TRUE(fs::is_symlink(concord() / "link.dat"));
    EXPECT_EQ(readBytesOf(target), "NEW");
}

// The limit in FileIo lets tests bring about short writes on demand. With a limit of 3, seven
// bytes offered give three written and two offered go through whole; a limit of 0 writes nothing
// and does not mean unlimited. The overload without a FileIo is not bound by it, so ten bytes
// pass, and the file ends up with 3 + 2 + 0 + 10 bytes.
TEST_F(FilesTest, WriteLimitGivesShortWrites) {
    platform::NativeHandle handle = platform::createFile(names, "C:\\SHORT.DAT");
    ASSERT_TRUE(platform::isValid(handle));
    platform::FileIo io;
    io.maxBytesPerWrite = 3;
    EXPECT_EQ(platform::writeFile(io, handle, "ABCDEFG"), 3u);
    EXPECT_EQ(platform::writeFile(io, handle, "XY"), 2u) << "a write within the limit is whole";
    io.maxBytesPerWrite = 0;
    EXPECT_EQ(platform::writeFile(io, handle, "Z"), 0u);
    EXPECT_EQ(platform::writeFile(handle, "1234567890"), 10u);
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(dir.file("SHORT.DAT")), "ABCXY1234567890");
}

// Several parts are written by one call and the count returned is their total, 2 + 3 + 1 for the
// first. Parts must keep their order even when there are too many for one system call.
TEST_F(FilesTest, GatheredPartsArriveInOrderWithinTheWriteLimit) {
    platform::NativeHandle handle = platform::createFile(names, "C:\\GATHER.DAT");
    ASSERT_TRUE(platform::isValid(handle));
    const std::string many(9, 'm');
    platform::FileIo io;
    EXPECT_EQ(platform::writeGathered(io, handle, {"AB", "", "CDE", "F"}), 6u);
    // More parts than one system call takes at a time here.
    EXPECT_EQ(
        platform::writeGathered(io, handle, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}),
        10u);
    io.maxBytesPerWrite = 4;
    // The limit applies to the sum of the parts, not to each one. Of 2 + 3 + 9 bytes four are
    // written: "gh" whole, then "ij" from the middle of the next part, and none of the nine.
    EXPECT_EQ(platform::writeGathered(io, handle, {"gh", "ijk", many}), 4u);
    io.maxBytesPerWrite = 0;
    EXPECT_EQ(platform::writeGathered(io, handle, {"Z"}), 0u);
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(dir.file("GATHER.DAT")), "ABCDEF1234567890ghij");

    const platform::NativeHandle readOnly = platform::openFile(
        names, "C:\\GATHER.DAT", platform::Access::Read, platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(readOnly));
    // A handle opened for reading refuses the write, and the failure shows as a count of 0, the
    // same value a limit of 0 gives.
    EXPECT_EQ(platform::writeGathered(platform::FileIo{}, readOnly, {"no", "way"}), 0u);
    platform::closeFile(readOnly);
}

// Reads are cut the way writes are: five bytes asked for under a limit of 3 give "ABC", and the
// next two come whole. A limit of 0 returns nothing and does not move the position, which is why
// the unlimited read afterwards still finds "FG".
TEST_F(FilesTest, ReadLimitGivesShortReads) {
    writeBytes(lastcall(), "ABCDEFG");
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", platform::Access::Read,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    platform::FileIo io;
    io.maxBytesPerRead = 3;
    EXPECT_EQ(platform::readBytes(io, handle, 5), "ABC");
    EXPECT_EQ(platform::readBytes(io, handle, 2), "DE") << "a read within the limit is whole";
    io.maxBytesPerRead = 0;
    EXPECT_EQ(platform::readBytes(io, handle, 1), "");
    EXPECT_EQ(platform::readBytes(handle, 10), "FG");
    platform::closeFile(handle);
}

// A read near the end gives fewer bytes and a read at the end gives none, both without the failed
// flag. From five bytes, three are read, then two of the sixteen asked for, then zero. Callers
// need the flag to tell the end of the file from an error, as the count alone can be 0 in both
// cases.
TEST_F(FilesTest, ReadsAtEndOfFileMoveFewerBytes) {
    writeBytes(lastcall(), "12345");
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", platform::Access::Read,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    char buffer[16] = {};
    EXPECT_EQ(platform::readFile(handle, buffer, 3).count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "123");
    const platform::ReadResult toTheEnd = platform::readFile(handle, buffer, sizeof buffer);
    EXPECT_EQ(toTheEnd.count, 2u);
    EXPECT_FALSE(toTheEnd.failed) << "the end of a file is no error";
    EXPECT_EQ(std::string(buffer, 2), "45");
    const platform::ReadResult atTheEnd = platform::readFile(handle, buffer, sizeof buffer);
    EXPECT_EQ(atTheEnd.count, 0u);
    EXPECT_FALSE(atTheEnd.failed);
    EXPECT_EQ(platform::readBytes(handle, 10), "");
    // Having met the end does not spoil the handle: after seeking back to offset 1 the rest is
    // read as usual.
    EXPECT_EQ(platform::seekFile(handle, 1, platform::SeekFrom::Start), 1);
    EXPECT_EQ(platform::readBytes(handle, 10), "2345");
    platform::closeFile(handle);
}

// Sets the failing reads beside a harmless short one. An invalid handle and a directory must raise
// the failed flag, while a read shortened by the limit must not.
TEST_F(FilesTest, ReadsThatFailSaySo) {
    char byte = 0;
    const platform::ReadResult noHandle = platform::readFile(platform::kInvalidHandle, &byte, 1);
    EXPECT_EQ(noHandle.count, 0u);
    EXPECT_TRUE(noHandle.failed);
    // A handle that takes no reads: the directory's own.
    const platform::NativeHandle directory = platform::openDirectory(names, "C:\\HOME");
    ASSERT_TRUE(platform::isValid(directory));
    EXPECT_TRUE(platform::readFile(directory, &byte, 1).failed);
    platform::closeFile(directory);
    // The run's limit cuts a read short without an error.
    writeBytes(lastcall(), "12345");
    const platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", platform::Access::Read,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    platform::FileIo io;
    // Two bytes of the five in the file arrive, though the buffer has room for eight.
    io.maxBytesPerRead = 2;
    char buffer[8] = {};
    const platform::ReadResult limited = platform::readFile(io, handle, buffer, sizeof buffer);
    EXPECT_EQ(limited.count, 2u);
    EXPECT_FALSE(limited.failed);
    platform::closeFile(handle);
}

// Each call has its own way of saying no: a count of 0, an offset of -1, an empty optional or
// false. Size and offset need values outside their normal range, because 0 is a proper answer for
// an empty file or for its start.
TEST_F(FilesTest, ReadAndWriteOnABadHandleMoveNothing) {
    char byte = 0;
    EXPECT_EQ(platform::readFile(platform::kInvalidHandle, &byte, 1).count, 0u);
    EXPECT_EQ(platform::writeFile(platform::kInvalidHandle, "X"), 0u);
    EXPECT_EQ(platform::seekFile(platform::kInvalidHandle, 0, platform::SeekFrom::Start), -1);
    EXPECT_EQ(platform::handleSize(platform::kInvalidHandle), std::nullopt);
    EXPECT_FALSE(platform::truncateFile(platform::kInvalidHandle, 0));
}

TEST_F(FilesTest, SeekSizeAndTruncate) {
    writeBytes(lastcall(), "0123456789");
    platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT",
                           platform::Access::ReadWrite, platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    // The steps follow one position through a ten-byte file. Four before the end is 6, reading
    // "67" leads to 8, and three back gives 5. A seek before the start fails with -1 and leaves
    // the position at 5.
    EXPECT_EQ(platform::seekFile(handle, 0, platform::SeekFrom::End), 10);
    EXPECT_EQ(platform::seekFile(handle, -4, platform::SeekFrom::End), 6);
    EXPECT_EQ(platform::readBytes(handle, 2), "67");
    EXPECT_EQ(platform::seekFile(handle, -3, platform::SeekFrom::Current), 5);
    EXPECT_EQ(platform::seekFile(handle, -1, platform::SeekFrom::Start), -1);
    EXPECT_EQ(platform::seekFile(handle, 0, platform::SeekFrom::Current), 5) << "failed seek stays";
    EXPECT_EQ(platform::handleSize(handle), 10u);
    EXPECT_TRUE(platform::truncateFile(handle, 4));
    EXPECT_EQ(platform::handleSize(handle), 4u);
    // The size asked by name must agree with the size asked by handle while the handle is still
    // open, so the truncation cannot be known to the handle alone.
    EXPECT_EQ(platform::fileSize(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), 4u);
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(lastcall()), "0123");
}

// The second delete of the same name returns false because nothing matches any more. A directory
// matches by name but is refused, and must still be there afterwards.
TEST_F(FilesTest, DeleteRemovesTheMatchingFile) {
    EXPECT_TRUE(platform::deleteFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"));
    EXPECT_FALSE(fs::exists(lastcall()));
    EXPECT_FALSE(platform::deleteFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"));
    EXPECT_FALSE(platform::deleteFile(names, "C:\\HOME")) << "directories are not deleted";
    EXPECT_TRUE(fs::exists(dir.path / "home"));
}

// The new name matches "lastcall.txt" on disk, so the file moves onto that entry and keeps its
// lower-case spelling. Renaming to the upper-case name as given would leave the old list beside
// the new one.
TEST_F(FilesTest, RenameReplacesACaseInsensitiveMatch) {
    writeBytes(dir.file("home/bbs/concord/relaydex.$$$"), "TRIMMED");
    writeBytes(dir.file("home/bbs/concord/lastcall.txt"), "OLD LIST");
    EXPECT_TRUE(platform::renameFile(names, "C:\\HOME\\BBS\\CONCORD\\RELAYDEX.$$$",
                                     "C:\\HOME\\BBS\\CONCORD\\LASTCALL.TXT"));
    EXPECT_EQ(namesIn(concord()), (std::vector<std::string>{"lastcall.dat", "lastcall.txt"}));
    EXPECT_EQ(readBytesOf(dir.file("home/bbs/concord/lastcall.txt")), "TRIMMED");
}

// Nothing matches the new name, so it is used as written. The failures after that must change
// nothing: a source that has gone, and a target on an unmapped drive, after which the source is
// still under its name.
TEST_F(FilesTest, RenameToANewNameUsesTheGivenName) {
    ScopedVariable unmapped("RELAYDEX_DRIVE_Q", std::nullopt);
    EXPECT_TRUE(platform::renameFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT",
                                     "C:\\HOME\\BBS\\CONCORD\\LASTCALL.OLD"));
    EXPECT_EQ(namesIn(concord()), std::vector<std::string>{"LASTCALL.OLD"});
    EXPECT_FALSE(platform::renameFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT",
                                      "C:\\HOME\\BBS\\CONCORD\\OTHER.DAT"))
        << "source gone";
    EXPECT_FALSE(platform::renameFile(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.OLD", "Q:\\X.DAT"));
    EXPECT_EQ(namesIn(concord()), std::vector<std::string>{"LASTCALL.OLD"});
}

}  // namespace

namespace {

// Links are followed before the kind is judged: one leading to a directory counts as a directory,
// one leading to a device does not. Unmapped drives and absent names simply give false.
TEST_F(FilesTest, ADirectoryIsFoundByItsNameInAnyCaseAndBehindALink) {
    fs::create_directory(concord() / "lastcall.asc");
    ASSERT_EQ(::symlink((concord() / "lastcall.asc").c_str(), (concord() / "linked").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (concord() / "device").c_str()), 0);
    struct Row {
        const char* name;
        bool directory;
    };
    const Row rows[] = {
        {"C:\\HOME\\BBS\\CONCORD\\LASTCALL.ASC", true},
        {"C:\\HOME\\BBS\\CONCORD\\LINKED", true},
        {"C:\\HOME\\BBS\\CONCORD", true},
        {"C:", true},
        {"C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT", false},
        {"C:\\HOME\\BBS\\CONCORD\\DEVICE", false},
        {"C:\\HOME\\BBS\\CONCORD\\MISSING", false},
        {"Q:\\CONCORD", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::directoryExists(names, row.name), row.directory);
    }
}

TEST_F(FilesTest, CaseVariantsOfANameDifferFromItInAsciiCaseOnly) {
    const fs::path folder = concord();
    // The near misses are a name one character shorter, one with an extension added, and one with
    // an accented letter. The exact spelling is present too and must not be reported, since
    // variants are the other spellings.
    for (const char* name : {"RELAYDEX.$$$", "relaydex.$$$", "Relaydex.$$$", "RELAYDEX.$$",
                             "RELAYDEX.$$$.OLD", "r\xC3\xA9laydex.$$$"}) {
        writeBytes((folder / name).string(), name);
    }
    // A directory is planted among the files because variants are collected by name, whatever kind
    // of entry holds them.
    fs::create_directory(folder / "RelayDex.$$$");
    std::vector<std::string> found = platform::caseVariants(folder.string(), "RELAYDEX.$$$");
    std::sort(found.begin(), found.end());
    // Byte order after sorting: "RelayDex" precedes "Relaydex" because D sorts before d, and
    // "relaydex" comes last.
    EXPECT_EQ(found, (std::vector<std::string>{(folder / "RelayDex.$$$").string(),
                                               (folder / "Relaydex.$$$").string(),
                                               (folder / "relaydex.$$$").string()}));
    // The file on disk has the lower-case accented letter, encoded as two bytes outside ASCII.
    // Those bytes are compared as they are, so the upper-case form finds nothing.
    EXPECT_EQ(platform::caseVariants(folder.string(), "R\xC3\x89LAYDEX.$$$"),
              std::vector<std::string>{});
    // A directory that does not exist gives an empty list, not an exception.
    EXPECT_EQ(platform::caseVariants((folder / "missing").string(), "RELAYDEX.$$$"),
              std::vector<std::string>{});
}

TEST_F(FilesTest, OnlyRegularFilesOpenAndNothingBlocks) {
    const std::string fifo = (concord() / "userinfo.dat").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With a writer present an old-style open would succeed on the pipe.
    const int holder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // The holder opened the pipe both for reading and for writing, which on Linux succeeds without
    // a partner. While it lives, both ends are present, so the refusals below cannot come from a
    // missing reader or writer.
    ASSERT_GE(holder, 0);
    struct Row {
        platform::Access access;
        bool append;
    };
    for (const Row& row : {Row{platform::Access::Read, false}, Row{platform::Access::Write, true},
                           Row{platform::Access::ReadWrite, true}}) {
        SCOPED_TRACE(static_cast<int>(row.access));
        ASSERT_EQ(platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\USERINFO.DAT", row.access,
                                     platform::Share::DenyNone, row.append),
                  platform::kInvalidHandle);
    }
    // A log may be a device, opened without waiting for a reader.
    const platform::NativeHandle log =
        platform::openFile(names, "/dev/null", platform::Access::Write,
                           platform::Share::Compatibility, true, /*anyKind=*/true);
    EXPECT_TRUE(platform::isValid(log));
    platform::closeFile(log);
    ::close(holder);
    ::unlink(fifo.c_str());
    // The holder is closed and the first pipe removed by now, so this second one has nobody at its
    // other end.
    const std::string unread = (concord() / "lone.fifo").string();
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    // No writer anywhere: a blocking open would never return.
    EXPECT_EQ(platform::openFile(names, unread, platform::Access::Read, platform::Share::DenyNone),
              platform::kInvalidHandle);
}

// The caller fixes the temporary's name here, and something else already sits under it. The
// planted entry must be removed and a new file made in its place. With a hard link the difference
// is in the file itself: truncating the planted name would empty the victim as well, because both
// names share one file.
TEST_F(FilesTest, TemporaryFileTakesOverAPlantedNameWithoutTouchingWhatItPointsAt) {
    const std::string victim = dir.file("victim");
    writeBytes(victim, "precious");
    struct Row {
        const char* what;
        // symlink and link take the same two arguments, the existing path and then the new name,
        // so a plain function pointer can stand for either.
        int (*plant)(const char*, const char*);
    };
    for (const Row& row : {Row{"symbolic link", ::symlink}, Row{"hard link", ::link}}) {
        SCOPED_TRACE(row.what);
        const std::string planted = (concord() / "RELAYDEX.$$$").string();
        ASSERT_EQ(row.plant(victim.c_str(), planted.c_str()), 0);
        std::string made;
        const platform::NativeHandle handle =
            platform::createTemporary((concord() / "list.asc").string(), made, "RELAYDEX.$$$");
        ASSERT_TRUE(platform::isValid(handle));
        // The temporary goes into the directory of the file it is meant for, and `made` returns
        // its full path. Here it has to be the planted path, which shows that the name was taken
        // over and not avoided.
        EXPECT_EQ(made, planted);
        EXPECT_EQ(platform::writeFile(handle, "overwritten"), 11u);
        platform::closeFile(handle);
        EXPECT_EQ(readBytesOf(victim), "precious");
        EXPECT_EQ(readBytesOf(planted), "overwritten");
        ::unlink(planted.c_str());
    }
}

// Both handles belong to one process and still exclude each other, so the lock goes with the
// opened file and not with the process; classic fcntl record locks would have let the second
// through. A wait of 0 seconds makes the refusal come without delay, and closing the first handle
// releases its lock.
TEST_F(FilesTest, ALockHeldElsewhereIsWaitedForOnlySoLong) {
    platform::FileIo io;
    io.lockWaitSeconds = 0;
    const platform::NativeHandle first =
        platform::openFile(names, lastcall(), platform::Access::Read, platform::Share::DenyNone);
    const platform::NativeHandle second =
        platform::openFile(names, lastcall(), platform::Access::Read, platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(first));
    ASSERT_TRUE(platform::isValid(second));
    EXPECT_TRUE(platform::lockHandle(io, first));
    EXPECT_FALSE(platform::lockHandle(io, second));
    platform::closeFile(first);
    EXPECT_TRUE(platform::lockHandle(io, second));
    platform::closeFile(second);
}

// Publishing gives the finished file a second name and leaves the temporary one in place, which is
// why `made` can be offered again and has to be deleted at the end. A target that exists is
// reported as Exists and keeps its content, unlike a rename, which would replace it.
TEST_F(FilesTest, NewFileIsLinkedOnlyWhereNoneExists) {
    std::string made;
    const platform::NativeHandle handle =
        platform::createTemporary((concord() / "new.his").string(), made);
    ASSERT_TRUE(platform::isValid(handle));
    EXPECT_EQ(platform::publishNew(handle, made, (concord() / "new.his").string()),
              platform::LinkResult::Linked);
    EXPECT_EQ(platform::publishNew(handle, made, lastcall()), platform::LinkResult::Exists);
    platform::closeFile(handle);
    EXPECT_EQ(readBytesOf(lastcall()), "LASTCALL BYTES");
    EXPECT_TRUE(platform::deleteNative(made));
}

TEST_F(FilesTest, FilesMadeByTheRunInARememberedDirectoryAreFoundByTheirNames) {
    const std::string folder = "C:\\HOME\\BBS\\CONCORD\\";
    // This first check makes the resolver look into the directory, so the files made below are
    // asked for after something may have been remembered of it.
    ASSERT_TRUE(platform::fileExists(names, folder + "LASTCALL.DAT"));
    const platform::NativeHandle created = platform::createFile(names, folder + "NEW.DAT");
    ASSERT_TRUE(platform::isValid(created));
    platform::closeFile(created);
    // The file was created in upper case and is asked for in lower case; the spelling on disk is
    // what comes back.
    EXPECT_EQ(platform::resolvePath(names, folder + "new.dat"),
              dir.file("home/bbs/concord/NEW.DAT"));
    // A rename has two effects on what is remembered: the old name must be gone and the new one
    // must be found, here in another case and with other separators.
    ASSERT_TRUE(platform::renameFile(names, folder + "NEW.DAT", folder + "MOVED.DAT"));
    EXPECT_FALSE(platform::fileExists(names, folder + "NEW.DAT"));
    EXPECT_TRUE(platform::fileExists(names, "c:/home/bbs/concord/moved.dat"));
    // Made by someone else, in another case, after the directory was remembered.
    writeBytes(dir.file("home/bbs/concord/other.dat"), "OTHER");
    EXPECT_EQ(readAll(names, folder + "OTHER.DAT"), "OTHER");
    EXPECT_EQ(namesIn(concord()),
              (std::vector<std::string>{"MOVED.DAT", "lastcall.dat", "other.dat"}));
}

// The directory is moved away and another takes its place under a different spelling, "Concord"
// with "LastCall.Dat". Once the resolver is replaced by an empty one, the same DOS name must lead
// to the new tree.
TEST_F(FilesTest, ANewRunLooksItsDirectoriesUpAfresh) {
    ASSERT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), "LASTCALL BYTES");
    fs::rename(concord(), dir.path / "home/bbs/old");
    fs::create_directories(dir.path / "home/bbs/Concord");
    writeBytes(dir.file("home/bbs/Concord/LastCall.Dat"), "NEW NODE");
    names = {};
    EXPECT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), "NEW NODE");
}

// The DOS name stays the same while the drive moves to another tree whose directories are spelled
// "Home/BBS". What was remembered for the first tree must not be applied to the second, either
// when reading or when resolving.
TEST_F(FilesTest, AnotherDirectoryBehindTheSameDriveIsNotTakenForTheFirst) {
    ASSERT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), "LASTCALL BYTES");
    TempDir other;
    fs::create_directories(other.path / "Home/BBS/concord");
    writeBytes(other.file("Home/BBS/concord/LASTCALL.DAT"), "OTHER NODE");
    ScopedVariable remapped("RELAYDEX_DRIVE_C", other.path.string());
    EXPECT_EQ(readAll(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"), "OTHER NODE");
    EXPECT_EQ(platform::resolvePath(names, "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT"),
              other.file("Home/BBS/concord/LASTCALL.DAT"));
}

TEST_F(FilesTest, TheSpellingTheSysopGaveStandsForThePathInUpperCase) {
    // Twins differing in case: by the upper-cased name alone the exact one wins.
    fs::create_directories(dir.path / "home/bbs/CONCORD");
    writeBytes(dir.file("home/bbs/CONCORD/LASTCALL.DAT"), "TWIN");
    // The whole path is put in upper case, including the part that leads to the temporary
    // directory, so the original spelling has to be recovered from the root down.
    const std::string upper = upperAscii(dir.prefix() + "home/bbs/concord/lastcall.dat");
    EXPECT_EQ(readAll(names, upper), "TWIN");
    struct Row {
        const char* what;
        std::string given;
        std::string found;
    };
    const Row rows[] = {
        {"the directory", concord().string(), "LASTCALL BYTES"},
        {"with a separator after it", concord().string() + "/", "LASTCALL BYTES"},
        {"a file in it", lastcall(), "LASTCALL BYTES"},
        {"a missing directory", dir.prefix() + "home/bbs/concord/gone/x.dat", "TWIN"},
        {"nothing", "", "TWIN"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset for each row, since a spelling remembered in an earlier row would otherwise decide
        // the later ones.
        names = {};
        // A spelling that exists, whether of the directory or of a file in it, makes the
        // upper-case path lead to the lower-case twin. One that leads through a missing directory
        // has no effect, and the exact upper-case twin is found as before.
        platform::rememberSpelling(names, row.given);
        EXPECT_EQ(readAll(names, upper), row.found);
        EXPECT_EQ(readAll(platform::NameResolver{}, upper), "TWIN") << "another run's spellings";
    }
}

}  // namespace

namespace {

// Dates a directory an hour back, so that its listing is kept and only a
// later change of the directory can make it stale.
void ageDirectory(const fs::path& directory) {
    fs::last_write_time(directory, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Each case makes the same file in a different way, without passing the test's own resolver to the
// call. `names` has already looked for the file and missed it, so the following check shows
// whether a remembered miss gives way when the file appears.
TEST_F(FilesTest, WhatTheRunMakesOrRemovesInAListedDirectoryIsSeenAtOnce) {
    const std::string folder = "C:\\HOME\\BBS\\CONCORD\\";
    const std::string target = (concord() / "new.dat").string();
    struct Case {
        const char* how;
        // The makers return nothing because the ASSERT macros leave a function with a plain
        // return. They capture nothing, which lets them convert to this function pointer.
        void (*make)(const std::string& target);
    };
    const Case cases[] = {
        {"temporary renamed into place",
         [](const std::string& to) {
             std::string made;
             const platform::NativeHandle handle = platform::createTemporary(to, made);
             ASSERT_TRUE(platform::isValid(handle));
             platform::closeFile(handle);
             ASSERT_TRUE(platform::replaceFile(made, to));
         }},
        {"temporary linked into place",
         [](const std::string& to) {
             std::string made;
             const platform::NativeHandle handle = platform::createTemporary(to, made);
             ASSERT_TRUE(platform::isValid(handle));
             ASSERT_EQ(platform::publishNew(handle, made, to), platform::LinkResult::Linked);
             platform::closeFile(handle);
             // Linking leaves the temporary name behind, unlike the rename in the case above, so
             // it is deleted to leave the target as the one new entry.
             ASSERT_TRUE(platform::deleteNative(made));
         }},
        {"opened for appending",
         [](const std::string& to) {
             const platform::NativeHandle handle =
                 platform::openAppending(platform::NameResolver{}, to);
             ASSERT_TRUE(platform::isValid(handle));
             platform::closeFile(handle);
         }},
        {"created", [](const std::string& to) {
             const platform::NativeHandle handle =
                 platform::createFile(platform::NameResolver{}, to);
             ASSERT_TRUE(platform::isValid(handle));
             platform::closeFile(handle);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        names = {};
        // The order matters: the directory is dated back first and then looked at, so that the
        // miss is recorded against an old, settled time.
        ageDirectory(concord());
        // The miss lists the directory.
        ASSERT_FALSE(platform::fileExists(names, folder + "NEW.DAT"));
        c.make(target);
        EXPECT_TRUE(platform::fileExists(names, folder + "NEW.DAT"));
        EXPECT_EQ(platform::resolvePath(names, folder + "NEW.DAT"), target);
        // None of the makers writes any data, so the file is found with a size of 0, which is
        // different from not being found.
        EXPECT_EQ(platform::fileSize(names, folder + "NEW.DAT"), 0u);
        // Dated back again before the delete, so that the removal too starts from a directory that
        // looks long unchanged.
        ageDirectory(concord());
        ASSERT_TRUE(platform::deleteNative(target));
        EXPECT_FALSE(platform::fileExists(names, folder + "NEW.DAT"));
        // With the file gone, its lower-case spelling must be forgotten too: the path a new file
        // would get is the name as asked for, "NEW.DAT".
        EXPECT_EQ(platform::finalPath(names, folder + "NEW.DAT"), (concord() / "NEW.DAT").string());
    }
}

TEST_F(FilesTest, ANameAnotherProcessAddsIsFoundAtOnceWhateverTheDirectoryTimeSays) {
    const std::string folder = "C:\\HOME\\BBS\\CONCORD\\";
    ageDirectory(concord());
    ASSERT_FALSE(platform::fileExists(names, folder + "OTHER.DAT"));
    // Another process adds a file in another case: the directory's time moves.
    writeBytes(dir.file("home/bbs/concord/other.dat"), "OTHER");
    EXPECT_EQ(readAll(names, folder + "OTHER.DAT"), "OTHER");

    // One that sets the directory's time back hides nothing: no listing is kept.
    ageDirectory(concord());
    ASSERT_FALSE(platform::fileExists(names, folder + "LATE.DAT"));
    // The time is saved after the miss and put back after the files are added, so the directory
    // looks the same as when it was last examined.
    const auto dated = fs::last_write_time(concord());
    writeBytes(dir.file("home/bbs/concord/late.dat"), "LATE");
    // One file is found under its name as written, while the other, "late.dat", differs in case
    // and can be found by comparing the names in the directory.
    writeBytes(dir.file("home/bbs/concord/EXACT.DAT"), "EXACT");
    fs::last_write_time(concord(), dated);
    EXPECT_TRUE(platform::fileExists(names, folder + "LATE.DAT"));
    EXPECT_EQ(readAll(names, folder + "LATE.DAT"), "LATE");
    EXPECT_EQ(readAll(names, folder + "EXACT.DAT"), "EXACT");
    names = {};
    EXPECT_EQ(readAll(names, folder + "LATE.DAT"), "LATE");
}

// The size must stay right through every change made by way of the handle: 5 bytes, asked twice,
// then 8 after three are added at the end, then 2 after truncation.
TEST_F(FilesTest, TheSizeOfAHandleFollowsItsWritesAndTruncations) {
    writeBytes(dir.file("home/bbs/concord/sized.dat"), "12345");
    const platform::NativeHandle handle =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\SIZED.DAT", platform::Access::ReadWrite,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(handle));
    EXPECT_EQ(platform::handleSize(handle), 5u);
    EXPECT_EQ(platform::handleSize(handle), 5u);
    ASSERT_EQ(platform::seekFile(handle, 0, platform::SeekFrom::End), 5);
    ASSERT_EQ(platform::writeFile(handle, "678"), 3u);
    EXPECT_EQ(platform::handleSize(handle), 8u);
    ASSERT_TRUE(platform::truncateFile(handle, 2));
    EXPECT_EQ(platform::handleSize(handle), 2u);
    platform::closeFile(handle);

    // Another file on the descriptor number just freed.
    writeBytes(dir.file("home/bbs/concord/other.dat"), "1234567");
    std::string made;
    // POSIX gives a new file the lowest free descriptor number, so this one is likely to get the
    // number just closed. Its size must be its own 0 and not the 2 last seen under that number.
    const platform::NativeHandle temporary = platform::createTemporary(lastcall(), made);
    ASSERT_TRUE(platform::isValid(temporary));
    EXPECT_EQ(platform::handleSize(temporary), 0u);
    platform::closeFile(temporary);
    const platform::NativeHandle other =
        platform::openFile(names, "C:\\HOME\\BBS\\CONCORD\\OTHER.DAT", platform::Access::Read,
                           platform::Share::DenyNone);
    ASSERT_TRUE(platform::isValid(other));
    // The same point for a file opened with content: seven bytes, whatever was known of earlier
    // holders of the descriptor.
    EXPECT_EQ(platform::handleSize(other), 7u);
    platform::closeFile(other);
    EXPECT_TRUE(platform::deleteNative(made));
}

}  // namespace

namespace {

// A pid no process has now: that of a child that has ended.
pid_t pidOfAnEndedProcess() {
    const pid_t child = ::fork();
    // The child leaves through _exit, which skips exit handlers and does not flush the buffers it
    // shares in copy with the test program. The wait that follows matters as well: an ended child
    // keeps its pid until its parent has collected it.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The temporary name a run of process `pid` gives its first file.
std::string temporaryNameOf(pid_t pid) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "RDX00000.T00";
    unsigned long value = static_cast<unsigned long>(pid);
    // Writes the pid in base 36 into the five places from index 7 down to 3; the loop tests i
    // before lowering it, so index 8, the dot, stays untouched. For pid 1234 the remainder 10
    // gives A and the quotient 34 gives Y, so the name is "RDX000YA.T00". Five places hold values
    // below 60466176, and higher digits would be dropped.
    for (std::size_t i = 8; i-- > 3; value /= 36) name[i] = kDigits[value % 36];
    return name;
}

void makeFile(const fs::path& path, bool old) {
    writeBytes(path.string(), "left behind");
    // An hour is well past the minute the removal waits for, while a file just written is well
    // within it.
    if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// One planted file and its expected fate: `old` dates it an hour back, and `kept` says whether it
// should still be there after a temporary file has been made in the same directory.
struct StaleRow {
    std::string name;
    bool old;
    bool kept;
    bool ofTheKind = true;  // a name createTemporary would pick
};

std::vector<StaleRow> staleRows() {
    const pid_t ended = pidOfAnEndedProcess();
    return {
        {temporaryNameOf(ended), true, false},
        {temporaryNameOf(ended).substr(0, 10) + "42", true, false},
        {temporaryNameOf(ended), false, true},  // its run may still be at work elsewhere
        {temporaryNameOf(::getpid()).substr(0, 10) + "99", true, true},  // alive
        {"RDX12345.TMP", true, true, false},                             // not a name of this kind
        {"rdx" + temporaryNameOf(ended).substr(3), true, true, false},   // nor is this
    };
}

TEST(TemporaryFiles, ThoseOfRunsThatEndedAMinuteAgoOrMoreAreRemovedWithTheirOwnKindOfNameOnly) {
    TempDir dir;
    const std::vector<StaleRow> rows = staleRows();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Every row has a directory of its own, since two rows use the same file name with
        // different ages and could not share one.
        const fs::path sub = dir.path / std::to_string(i);
        fs::create_directory(sub);
        makeFile(sub / rows[i].name, rows[i].old);
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const fs::path sub = dir.path / std::to_string(i);
        std::string made;
        // Making a temporary file is what sets off the removal of old ones in that directory, so
        // this call is the action under test as well as the source of `made`.
        const platform::NativeHandle handle =
            platform::createTemporary((sub / "TARGET").string(), made);
        ASSERT_TRUE(platform::isValid(handle));
        platform::closeFile(handle);
        EXPECT_EQ(fs::exists(sub / rows[i].name), rows[i].kept);
        EXPECT_TRUE(platform::deleteNative(made));
    }
}

// The look at a missing name lists its directory; a temporary file it sees
// there is left to the removal as above, and only a directory it saw none in
// is taken as clean.
TEST(TemporaryFiles, ADirectoryTheLookListedIsCleanOnlyWhereItHeldNoTemporaryFile) {
    TempDir dir;
    const std::vector<StaleRow> rows = staleRows();
    // Runs one step beyond the rows; the extra step leaves its directory empty, and `planted`
    // guards each use of rows[i] there.
    for (std::size_t i = 0; i <= std::size(rows); ++i) {
        const fs::path sub = dir.path / std::to_string(i);
        fs::create_directory(sub);
        const bool planted = i < std::size(rows);
        if (planted) makeFile(sub / rows[i].name, rows[i].old);
        SCOPED_TRACE(planted ? rows[i].name : "nothing there");
        const std::string target = (sub / "TARGET").string();
        // The look is done with an empty resolver for a name that is absent, which is what makes
        // it list the directory.
        const platform::NameLookup lookup = platform::lookUpName(platform::NameResolver{}, target);
        ASSERT_FALSE(lookup.fileExists);
        const bool temporaryNamed = planted && rows[i].ofTheKind;
        // What counts is the form of the name, not whether the file would be removed: a recent one
        // or one of a living process also prevents the directory from being reported as clean.
        // Otherwise its path is given, even where files with other names lie in it.
        EXPECT_EQ(lookup.listedClean,
                  temporaryNamed ? std::nullopt : std::optional<std::string>(sub.string()));
        std::string made;
        // The outcome of the look is handed on, and the fate of the planted files must be the same
        // as in the test above. A directory wrongly reported as clean would show here as an old
        // file left in place.
        const platform::NativeHandle handle =
            platform::createTemporary(*lookup.finalPath, made, {}, lookup.listedClean);
        ASSERT_TRUE(platform::isValid(handle));
        platform::closeFile(handle);
        if (planted) {
            EXPECT_EQ(fs::exists(sub / rows[i].name), rows[i].kept);
        }
        EXPECT_TRUE(platform::deleteNative(made));
    }
}

}  // namespace

namespace {

// Sets or clears inode flags (as chattr does); false where the file system
// or the user cannot.
bool setInodeFlags(const fs::path& path, int flags) {
    // Opened for reading because a file marked immutable cannot be opened for writing, and the
    // same function has to clear the mark again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The call replaces the flags as a whole: passing 0 clears them, and a flag that is not passed
    // is dropped.
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set;
}

// A link counts as replaceable even if it leads nowhere, because a rename replaces the link and
// does not look at its target. A directory in the way does not.
TEST(CanBeReplaced, ANameIsFreeUnlessADirectoryOrAFileThatMayNotChangeHoldsIt) {
    TempDir dir;
    EXPECT_TRUE(platform::canBeReplaced(dir.file("missing")));
    writeBytes(dir.file("plain"), "x");
    EXPECT_TRUE(platform::canBeReplaced(dir.file("plain")));
    fs::create_directory(dir.path / "directory");
    EXPECT_FALSE(platform::canBeReplaced(dir.file("directory")));
    ASSERT_EQ(::symlink("/nonexistent", dir.file("link").c_str()), 0);
    EXPECT_TRUE(platform::canBeReplaced(dir.file("link")));

    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        SCOPED_TRACE(flag);
        writeBytes(dir.file("kept"), "x");
        // Setting these flags takes a file system that has them and, on Linux, a privileged user;
        // without either, the rest of the test is skipped.
        if (!setInodeFlags(dir.path / "kept", flag)) GTEST_SKIP() << "no inode flags here";
        EXPECT_FALSE(platform::canBeReplaced(dir.file("kept")));
        // What canBeReplaced says is what a rename finds.
        EXPECT_NE(::rename(dir.file("plain").c_str(), dir.file("kept").c_str()), 0);
        // The flag has to go before the next pass writes "kept" again, and before the directory is
        // cleared, since a file so marked can be neither rewritten nor removed.
        setInodeFlags(dir.path / "kept", 0);
        EXPECT_TRUE(platform::canBeReplaced(dir.file("kept")));
    }
}

}  // namespace

namespace {

// The lookup as it is described, one component at a time: the exact name if
// anything is there, else the smallest name equal but for case, else the
// exact name.
std::string lookedUpStepByStep(const fs::path& root, const std::vector<std::string>& components) {
    std::string path = root.string();
    for (const std::string& component : components) {
        const std::string exact = path + "/" + component;
        // symlink_status looks at the entry itself, so a dangling link under the exact name still
        // counts as being there.
        if (fs::exists(fs::symlink_status(exact))) {
            path = exact;
            continue;
        }
        std::optional<std::string> best;
        // With an error code the iteration over a missing path or a file yields no entries instead
        // of throwing. No match is found then, and the remaining components are appended as
        // written.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error)) {
            const std::string name = entry.path().filename().string();
            // Taking the smallest name makes the result independent of the order in which the
            // directory is listed. Asked for "BBS" where "bbs" and "Bbs" exist, it settles on
            // "Bbs", since upper case sorts first.
            if (upperAscii(name) == upperAscii(component) && (!best || name < *best)) best = name;
        }
        path = best ? path + "/" + *best : exact;
    }
    return path;
}

// Names that differ in case only, at every depth, some of them files, each
// file holding its own path.
const std::vector<std::string> kCaseSpellings = {"bbs", "BBS", "Bbs", "node", "NODE", "x.dat"};

// The files made, by their components below `root`.
std::vector<std::vector<std::string>> makeCaseTree(const fs::path& root) {
    std::vector<std::vector<std::string>> files;
    fs::create_directories(root);
    // Forty attempts make fewer files than that: about one in three tries for a file, and many
    // paths coincide because they are drawn from six spellings and at most three levels.
    for (int made = 0; made < 40; ++made) {
        fs::path at = root;
        const int depth = 1 + std::rand() % 3;
        for (int level = 0; level < depth; ++level) {
            at /= kCaseSpellings[std::rand() % kCaseSpellings.size()];
        }
        std::error_code failed;
        if (std::rand() % 3 == 0) {
            // Nothing is made below a file.
            fs::create_directories(at.parent_path(), failed);
            // A path already taken is skipped, so that no file is listed twice. Creation of the
            // parent fails where a file stands in the way, and that attempt is dropped.
            if (!failed && !fs::exists(at)) {
                // The content is the file's own path, so reading a file tells which of several
                // twins was opened, and its size is the length of that path.
                writeBytes(at.string(), at.string());
                std::vector<std::string>& components = files.emplace_back();
                for (const auto& part : at.lexically_relative(root)) {
                    components.push_back(part.string());
                }
            }
        } else {
            fs::create_directories(at, failed);
        }
    }
    return files;
}

// A name on drive R: of one to four components, with its components.
// With `like`, the name of that file, each component in any case.
std::string randomCaseName(std::vector<std::string>& components,
                           const std::vector<std::string>* like = nullptr) {
    std::string name = "R:";
    const int depth = like != nullptr ? static_cast<int>(like->size()) : 1 + std::rand() % 4;
    for (int level = 0; level < depth; ++level) {
        std::string component = like != nullptr
                                    ? (*like)[static_cast<std::size_t>(level)]
                                    : kCaseSpellings[std::rand() % kCaseSpellings.size()];
        // Half of the components are put in upper case, so that names mix spellings that exist
        // with others that need a match by case.
        if (std::rand() % 2 == 0) component = upperAscii(component);
        // Recorded after the change of case, since the model has to look for the same spelling
        // that goes into the name.
        components.push_back(component);
        name += (std::rand() % 2 == 0 ? "\\" : "/") + component;
    }
    return name;
}

TEST_F(FilesTest, TheLookupOfAWholeNameAgreesWithTheLookupStepByStep) {
    // A fixed seed makes the tree and the names the same on each run with the same C library, so a
    // failure can be repeated.
    std::srand(19);
    const fs::path root = dir.path / "tree";
    makeCaseTree(root);
    ScopedVariable drive("RELAYDEX_DRIVE_R", root.string());
    for (int tried = 0; tried < 300; ++tried) {
        std::vector<std::string> components;
        const std::string name = randomCaseName(components);
        SCOPED_TRACE(name);
        // The resolver is shared by all 300 names, so later lookups lean on what earlier ones left
        // behind, while the model reads the disk afresh each time.
        EXPECT_EQ(platform::resolvePath(names, name), lookedUpStepByStep(root, components));
    }
}

// The check, the size and the open take short cuts of their own (a file
// opened under its name as written, the look at the whole name reused, a
// missing name looked for only in its own directory): they find what the
// lookup step by step finds, in a run that remembers its directories and in
// a new one.
TEST_F(FilesTest, CheckingSizingAndOpeningANameAgreeWithTheLookupStepByStep) {
    std::srand(24);
    const fs::path root = dir.path / "tree";
    const std::vector<std::vector<std::string>> files = makeCaseTree(root);
    // The loop picks files by a remainder of files.size(), which must not be zero.
    ASSERT_FALSE(files.empty());
    ScopedVariable drive("RELAYDEX_DRIVE_R", root.string());
    int opened = 0;
    int missing = 0;
    for (int tried = 0; tried < 400; ++tried) {
        std::vector<std::string> components;
        // Even rounds ask for a file that is known to exist, in a changed case; odd rounds take
        // any name. Purely random names would seldom lead to a file.
        const std::string name = randomCaseName(
            components, tried % 2 == 0 ? &files[std::rand() % files.size()] : nullptr);
        SCOPED_TRACE(name);
        const std::string model = lookedUpStepByStep(root, components);
        std::error_code error;
        // Taken from the model's path without throwing, since that path may not exist or may run
        // through a file.
        const bool isFile = fs::is_regular_file(model, error);
        const bool isAnything = fs::exists(model, error);
        const platform::NameResolver fresh;
        for (const platform::NameResolver* run :
             {static_cast<const platform::NameResolver*>(&names), &fresh}) {
            // Because each file holds its own path, the expected content is the model's path
            // itself, and a wrong twin would show at once.
            EXPECT_EQ(readAll(*run, name), isFile ? model : "<no open>");
            EXPECT_EQ(platform::fileExists(*run, name), isAnything && !fs::is_directory(model));
            EXPECT_EQ(platform::directoryExists(*run, name), fs::is_directory(model, error));
            EXPECT_EQ(platform::fileSize(*run, name),
                      isFile ? std::optional<std::uint64_t>(model.size()) : std::nullopt);
            const platform::NameLookup lookup = platform::lookUpName(*run, name);
            EXPECT_EQ(lookup.fileExists, isAnything && !fs::is_directory(model));
            EXPECT_EQ(lookup.directoryExists, fs::is_directory(model, error));
            EXPECT_EQ(lookup.finalPath, model);
        }
        opened += isFile;
        missing += !isAnything;
    }
    // Both kinds of outcome were tried, often.
    EXPECT_GT(opened, 40);
    EXPECT_GT(missing, 40);
}

}  // namespace

namespace {

// One look says what the three calls say one after the other, behind links too.
TEST_F(FilesTest, OneLookAtANameSaysWhatTheCheckTheDirectoryCheckAndTheFinalPathSay) {
    fs::create_directories(dir.path / "links/sub");
    writeBytes(dir.file("links/target.dat"), "T");
    fs::create_symlink(dir.path / "links/target.dat", dir.path / "links/tolink.dat");
    fs::create_symlink(dir.path / "links/none.dat", dir.path / "links/dangling.dat");
    fs::create_symlink(dir.path / "links/sub", dir.path / "links/todir");
    // A link to a link, which has to be followed through both steps to reach the file.
    fs::create_symlink(dir.path / "links/tolink.dat", dir.path / "links/twice.dat");
    const char* names_[] = {"target.dat",      "TARGET.DAT", "tolink.dat",     "TOLINK.DAT",
                            "dangling.dat",    "todir",      "TODIR",          "sub",
                            "twice.dat",       "absent.dat", "sub/absent.dat", "SUB/ABSENT.DAT",
                            "nodir/absent.dat"};
    int links = 0;
    for (const char* name : names_) {
        const std::string dosName = "C:\\LINKS\\" + std::string(name);
        SCOPED_TRACE(dosName);
        const platform::NameResolver fresh;
        const platform::NameLookup lookup = platform::lookUpName(fresh, dosName);
        // The three separate calls serve as the reference here, each asked with a resolver that
        // has seen no other name of this test.
        EXPECT_EQ(lookup.fileExists, platform::fileExists(fresh, dosName));
        EXPECT_EQ(lookup.directoryExists, platform::directoryExists(fresh, dosName));
        EXPECT_EQ(lookup.finalPath, platform::finalPath(fresh, dosName));
        // Resolving stops at the link, while the final path goes on to what it leads to, so the
        // two differ where a link was followed. The count below keeps the comparison meaningful,
        // since three calls that all ignored links would agree too.
        links += lookup.finalPath != platform::resolvePath(fresh, dosName);
    }
    EXPECT_EQ(links, 5)
        << "the links to a file and to a directory (each in either case), and through two";
    EXPECT_EQ(platform::lookUpName(names, "Q:\\NONE.DAT").finalPath, std::nullopt);
}

// Within one run a directory once found stays the same, so files read and written later do not end
// up in different trees. The exact match that normally wins appears here after the first lookup,
// and is taken up by a resolver that starts afresh.
TEST_F(FilesTest, ADirectoryFoundInAnotherCaseStaysTheRunsWhateverAppearsBesideIt) {
    const std::string name = "C:\\HOME\\BBS\\CONCORD\\LASTCALL.DAT";
    ASSERT_EQ(readAll(names, name), "LASTCALL BYTES");
    // A twin under the exact name appears while the run goes on.
    fs::create_directories(dir.path / "HOME/BBS/CONCORD");
    writeBytes(dir.file("HOME/BBS/CONCORD/LASTCALL.DAT"), "TWIN");
    EXPECT_EQ(readAll(names, name), "LASTCALL BYTES");
    EXPECT_EQ(platform::resolvePath(names, name), lastcall());
    EXPECT_EQ(readAll(platform::NameResolver{}, name), "TWIN") << "the next run's";
}

}  // namespace

// A name without a separator lies in ".", and one directly below the root keeps the "/" as its
// directory. A separator at the end is the last one, so "/home/bbs/" gives "/home/bbs" and not its
// parent.
TEST(NativeDirectory, IsThePartBeforeTheLastSeparator) {
    struct Case {
        const char* path;
        const char* directory;
    };
    for (const Case& c : {Case{"/home/bbs/LASTCALL.ASC", "/home/bbs"}, Case{"LASTCALL.ASC", "."},
                          Case{"/LASTCALL.ASC", "/"}, Case{"bbs/LASTCALL.ASC", "bbs"},
                          Case{"/home/bbs/", "/home/bbs"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::nativeDirectory(c.path), c.directory);
    }
}
