/*
 * Exercises locking, temporary files and the replacing of files on Windows against real files in a
 * test directory. Each fixture test puts files there, publishes, replaces or locks them, and then
 * checks results, bytes or names. Locks are tried without waiting, so a busy one shows as a result
 * and not as a delay. For a holder in another process the program starts itself again: a static
 * initializer sees RDX_TEST_HOLD, takes the hold, answers with one byte and exits before any test
 * runs, while OtherProcess reads that byte and later ends the hold.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_native.h"
#include "platform/open_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using platform::Access;
using platform::LinkResult;
using platform::LockResult;
using platform::NativeHandle;
using platform::ReplaceResult;
using platform::Share;
using platform::native::LockAttempt;

// Each char becomes one wchar_t with the same value, which is right for ASCII only.
std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted to be compared with fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A lock that is never waited for.
const platform::FileIo kNoWait{.lockWaitSeconds = 0};

class WindowsCommitTest : public ::testing::Test {
  protected:
    // A temporary file beside `target` holding `bytes`.
    void makeTemporary(platform::TemporaryFile& temp, const std::string& target,
                       std::string_view bytes) {
        // The name is chosen by the call and comes back in temp.path. The handle stays open, so
        // the tests publish and replace with the file still held. A failed assertion leaves only
        // this helper, not the test.
        temp.handle = platform::createTemporary(target, temp.path);
        ASSERT_TRUE(temp.isOpen());
        ASSERT_EQ(platform::writeFile(temp.handle, bytes), bytes.size());
    }
    // The handle comes back bare, and the callers wrap it in an OpenFile. DenyNone lets several
    // handles on one file be open together, as the lock tests need.
    NativeHandle open(const std::string& path) {
        return platform::openFile(names, path, Access::ReadWrite, Share::DenyNone);
    }

    TempDir dir;
    platform::NameResolver names;
};

// The other process of the tests below: this program started again with
// RDX_TEST_HOLD=<what>:<path>. It takes hold of the path, says so on its
// standard output and keeps it until its standard input ends.
const bool kHolderDone = [] {
    // This runs while static objects are set up, so before main and the tests. It uses kNoWait,
    // which therefore has to be defined above it.
    char request[1024];
    const DWORD length = GetEnvironmentVariableA("RDX_TEST_HOLD", request, sizeof request);
    // 0 means that the variable is not set, as in a normal run of the tests. For a value that does
    // not fit, the call gives the size it needs, and the buffer holds no text to use.
    if (length == 0 || length >= sizeof request) return false;
    const std::string what(request, length);
    // Only the first colon divides, since the path may hold one of its own: lock:C:\X gives the
    // kind lock and, from position 4 + 1 on, the path C:\X.
    const std::string kind = what.substr(0, what.find(':'));
    const std::string path = what.substr(kind.size() + 1);
    HANDLE held = INVALID_HANDLE_VALUE;
    NativeHandle platformHeld = platform::kInvalidHandle;
    bool holding = false;
    if (kind == "unshared") {
        // A share mode of 0 makes the system refuse other opens of the file for as long as this
        // handle is open.
        held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        holding = held != INVALID_HANDLE_VALUE;
    } else if (kind == "lock") {
        platformHeld = platform::openFile({}, path, Access::ReadWrite, Share::DenyNone);
        holding = platform::lockHandle(kNoWait, platformHeld);
    } else if (kind == "turn") {
        // A turn belongs to the thread that took it, and this same thread then waits below, so the
        // turn lasts as long as the wait.
        platformHeld = platform::openDirectory({}, path);
        holding = platform::lockFor(kNoWait, platformHeld) == LockResult::Locked;
    }
    DWORD moved = 0;
    // The answer is one byte, H or F, and goes out only after the hold was tried. Once the parent
    // has read H, the hold stands.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), holding ? "H" : "F", 1, &moved, nullptr);
    char byte = 0;
    // What is read does not matter; the loop only waits for the parent's end of the pipe to close.
    // That also happens when the parent dies, so no holder is left running.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &moved, nullptr) && moved > 0) {
    }
    // Exiting here keeps the started copy from reaching main and running the tests itself. The
    // system closes what it still holds.
    ExitProcess(0);
}();

// This program, holding `what` in another process until it is let go or killed.
class OtherProcess {
  public:
    explicit OtherProcess(const std::string& what) {
        // TRUE makes the pipe handles inheritable, without which the child could not use its two
        // ends.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE childInput = nullptr;
        HANDLE childOutput = nullptr;
        CreatePipe(&childInput, &input_, &inherited, 0);
        CreatePipe(&output_, &childOutput, &inherited, 0);
        // The parent's ends must not be inherited. With a copy of input_ in the child, closing it
        // here would not end the child's input, and letGo would wait forever.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        // The child gets a copy of this process's environment, so the variable needs to be set
        // only around the start. It is cleared afterwards so that programs started later do not
        // become holders.
        SetEnvironmentVariableA("RDX_TEST_HOLD", what.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // The quotes keep a path with spaces in one piece. CreateProcessW may write into the
        // command line, so it needs a string that can be changed.
        std::wstring command = L"\"" + std::wstring(program) + L"\"";
        started_ = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &process_);
        SetEnvironmentVariableA("RDX_TEST_HOLD", nullptr);
        // The child has its own copies by now. If childOutput stayed open here, a child that ended
        // without an answer would leave the read below waiting forever.
        CloseHandle(childInput);
        CloseHandle(childOutput);
        char answer = 0;
        DWORD got = 0;
        // The read blocks until the child has answered or ended, so holding() is settled when the
        // constructor returns. A failed start, an early end and the answer F all count as not
        // holding.
        holding_ =
            started_ && ReadFile(output_, &answer, 1, &got, nullptr) && got == 1 && answer == 'H';
    }
    ~OtherProcess() {
        // This has to come first, because it waits on the process handle that is closed further
        // down.
        letGo();
        CloseHandle(output_);
        if (started_) {
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    // A copy would close the same handles a second time.
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool holding() const { return holding_; }
    // Its input ends: it lets go and ends; returns once it has.
    void letGo() {
        // With the null set, a second call skips the close, and waiting for an ended process
        // returns at once. The destructor relies on this after a test has called letGo or kill.
        if (input_ != nullptr) CloseHandle(input_);
        input_ = nullptr;
        if (started_) WaitForSingleObject(process_.hProcess, INFINITE);
    }
    // Ended from outside, as a killed run is; returns once it is gone.
    void kill() {
        // TerminateProcess only begins the ending and returns; the wait inside letGo is what makes
        // sure that the process is gone.
        if (started_) TerminateProcess(process_.hProcess, 9);
        letGo();
    }

  private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    bool holding_ = false;
};

TEST_F(WindowsCommitTest, WhatAnotherProcessHoldsIsRefusedUntilItLetsGoOrIsKilled) {
    writeBytes(dir.file("HISTORY.DAT"), "HISTORY");
    struct Case {
        const char* what;
        std::string held;
        bool killed;
        // Whether this process gets it now.
        std::function<bool()> take;
    };
    const std::string history = dir.file("HISTORY.DAT");
    // Each attempt closes what it opened when it returns, so a refused one leaves nothing in the
    // way of the next.
    const Case cases[] = {
        {"a file open without sharing", "unshared:" + history, false,
         [&] { return platform::OpenFile(open(history)).isOpen(); }},
        {"a file's lock", "lock:" + history, false,
         [&] {
             platform::OpenFile file(open(history));
             return platform::lockFor(kNoWait, file.handle) == LockResult::Locked;
         }},
        {"a file's lock, its holder killed", "lock:" + history, true,
         [&] {
             platform::OpenFile file(open(history));
             return platform::lockFor(kNoWait, file.handle) == LockResult::Locked;
         }},
        {"a directory's turn", "turn:" + dir.path.string(), false,
         [&] {
             platform::OpenFile turn(platform::openDirectory(names, dir.path.string()));
             return platform::lockFor(kNoWait, turn.handle) == LockResult::Locked;
         }},
        {"a directory's turn, its holder killed", "turn:" + dir.path.string(), true,
         [&] {
             platform::OpenFile turn(platform::openDirectory(names, dir.path.string()));
             return platform::lockFor(kNoWait, turn.handle) == LockResult::Locked;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherProcess other(c.held);
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(c.take());
        if (c.killed) {
            other.kill();
        } else {
            other.letGo();
        }
        // This is the same attempt as before with only the holder gone, which shows that the
        // refusal came from the hold.
        EXPECT_TRUE(c.take());
    }
    EXPECT_EQ(readBytesOf(history), "HISTORY");
}

TEST_F(WindowsCommitTest, TemporaryFilesAreNamedByTheirRunAndMayBeMovedWhileOpen) {
    platform::TemporaryFile first;
    platform::TemporaryFile second;
    makeTemporary(first, dir.file("LASTCALL.DAT"), "ONE");
    makeTemporary(second, dir.file("LASTCALL.DAT"), "TWO");
    // Both were made for the same target, so the names must differ for one run to have several
    // temporaries at once.
    EXPECT_NE(first.path, second.path);
    for (const std::string& path : {first.path, second.path}) {
        const std::string name = fs::path(path).filename().string();
        SCOPED_TRACE(name);
        // The name has the DOS form of eight characters, a dot and three more: RDX, five
        // characters, .T and two more. temporaryNameOf below builds such names.
        ASSERT_EQ(name.size(), 12u);
        EXPECT_EQ(name.substr(0, 3), "RDX");
        EXPECT_EQ(name.substr(8, 2), ".T");
        EXPECT_EQ(fs::path(path).parent_path(), dir.path);
    }
    // Shared for renaming: another handle may move it by its name.
    EXPECT_TRUE(MoveFileExW(wide(first.path).c_str(), wide(dir.file("MOVED.DAT")).c_str(), 0));
    EXPECT_EQ(readBytesOf(dir.file("MOVED.DAT")), "ONE");
}

TEST_F(WindowsCommitTest, AFixedNameTakesOverWhatStandsThere) {
    writeBytes(dir.file("ASCLAST.TMP"), "LEFTOVER");
    std::string made;
    // The third argument fixes the name instead of letting the call choose one; the directory
    // still comes from the target.
    platform::OpenFile temp(
        platform::createTemporary(dir.file("ASCLAST.LST"), made, "ASCLAST.TMP"));
    ASSERT_TRUE(temp.isOpen());
    EXPECT_EQ(made, dir.file("ASCLAST.TMP"));
    // A size of 0 shows that the leftover's bytes are gone and do not trail behind shorter new
    // ones.
    EXPECT_EQ(platform::handleSize(temp.handle), 0u);
    // One held without sharing cannot be taken over: nothing is made.
    const HANDLE held = CreateFileW(wide(dir.file("HELD.TMP")).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The text is there so that the check can see the call empty it. A path left in it would name
    // a file that the call did not make.
    std::string refused = "not cleared";
    EXPECT_EQ(platform::createTemporary(dir.file("X"), refused, "HELD.TMP"),
              platform::kInvalidHandle);
    EXPECT_TRUE(refused.empty());
    CloseHandle(held);
}

TEST_F(WindowsCommitTest, PublishingOntoATakenNameLeavesBothFiles) {
    writeBytes(dir.file("LASTCALL.DAT"), "THERE FIRST");
    platform::TemporaryFile temp;
    makeTemporary(temp, dir.file("LASTCALL.DAT"), "NEW");
    // Publishing never overwrites. The refused file keeps its bytes and can still be published
    // under a free name, as happens next.
    EXPECT_EQ(temp.publish(dir.file("LASTCALL.DAT")), LinkResult::Exists);
    EXPECT_EQ(readBytesOf(dir.file("LASTCALL.DAT")), "THERE FIRST");
    EXPECT_EQ(readBytesOf(temp.path), "NEW");
    EXPECT_EQ(temp.publish(dir.file("FRESH.DAT")), LinkResult::Linked);
    EXPECT_EQ(readBytesOf(dir.file("FRESH.DAT")), "NEW");
    // Discarding removes the temporary's own name and leaves the published file alone, so two
    // names remain.
    temp.discard();
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"FRESH.DAT", "LASTCALL.DAT"}));
}

TEST_F(WindowsCommitTest, AReplaceOfAFileHeldWithoutDeleteSharingFailsAndKeepsIt) {
    struct Holder {
        const char* what;
        DWORD share;
    };
    // Replacing takes the name away from the old file, which Windows counts as deleting. Sharing
    // only reading and writing therefore stops it just as no sharing does.
    const Holder holders[] = {
        {"no sharing", 0},
        {"reading and writing shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        writeBytes(dir.file("HISTORY.DAT"), "OLD HISTORY");
        const HANDLE held = CreateFileW(wide(dir.file("HISTORY.DAT")).c_str(), GENERIC_READ,
                                        holder.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        platform::TemporaryFile temp;
        makeTemporary(temp, dir.file("HISTORY.DAT"), "NEW HISTORY");
        // The path is copied first, so the check at the end does not depend on what replace leaves
        // in temp.
        const std::string tempPath = temp.path;
        EXPECT_EQ(temp.replace(dir.file("HISTORY.DAT")), ReplaceResult::Failed);
        // The holder has to go before the bytes are read back, because in the first case it shares
        // nothing and the read would be refused.
        CloseHandle(held);
        EXPECT_EQ(readBytesOf(dir.file("HISTORY.DAT")), "OLD HISTORY");
        EXPECT_EQ(readBytesOf(tempPath), "NEW HISTORY") << "the new file stays for the caller";
    }
}

TEST_F(WindowsCommitTest, AReplaceTakesTheNameAndTheOldHandleNoLongerNamesIt) {
    writeBytes(dir.file("ASCLAST.LST"), "OLD LIST");
    platform::OpenFile list(open(dir.file("ASCLAST.LST")));
    ASSERT_TRUE(list.isOpen());
    EXPECT_TRUE(platform::handleIsFile(names, list.handle, dir.file("ASCLAST.LST")));
    // The list itself is closed first, as a run that trimmed it does not hold it.
    list.close();
    platform::OpenFile reader(open(dir.file("ASCLAST.LST")));
    platform::TemporaryFile temp;
    makeTemporary(temp, dir.file("ASCLAST.LST"), "NEW LIST");
    // No handle on the old list is open at the replace, so the result does not depend on whether
    // the system can replace open files. A later test covers that case.
    reader.close();
    EXPECT_EQ(temp.replace(dir.file("ASCLAST.LST")), ReplaceResult::Replaced);
    EXPECT_EQ(readBytesOf(dir.file("ASCLAST.LST")), "NEW LIST");
    // The temporary's name is gone as well: the replace moved the file and did not copy it.
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"ASCLAST.LST"});
    writeBytes(dir.file("OTHER.LST"), "OTHER");
    platform::OpenFile other(open(dir.file("OTHER.LST")));
    EXPECT_FALSE(platform::handleIsFile(names, other.handle, dir.file("ASCLAST.LST")));
}

// Whether the file system replaces a name whose file is open (shared for
// deleting), the holders keeping the old file; older systems and emulators
// refuse it.
bool replacesOpenFiles(const TempDir& dir) {
    // The answer comes from trying it on two probe files, so it fits the file system that the test
    // directory is really on.
    writeBytes(dir.file("PROBE.OLD"), "O");
    writeBytes(dir.file("PROBE.NEW"), "N");
    const HANDLE held = CreateFileW(wide(dir.file("PROBE.OLD")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    // DELETE is the access that Windows asks for on a file that is to be renamed through its
    // handle.
    const HANDLE source = CreateFileW(wide(dir.file("PROBE.NEW")).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    const std::wstring target = wide(dir.file("PROBE.OLD"));
    // The struct ends in an array of one character, and the name runs on behind it, so the buffer
    // needs room for both. The zeros leave RootDirectory null, which lets the name count as a full
    // path.
    std::string buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = 0x1 | 0x2;  // replace if it exists, with POSIX rules
    // The length is in bytes and leaves out a closing zero: a name of 20 characters gives 40.
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    const bool replaced =
        SetFileInformationByHandle(source, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), rename,
                                   static_cast<DWORD>(buffer.size()));
    // Both handles are closed before the deletes, since a file deleted while still open can keep
    // its name until the last handle is closed.
    CloseHandle(source);
    CloseHandle(held);
    // If the rename worked, PROBE.NEW is gone and its delete simply fails. Clearing both names
    // keeps the probes out of the directory listing that the test checks.
    DeleteFileW(wide(dir.file("PROBE.OLD")).c_str());
    DeleteFileW(wide(dir.file("PROBE.NEW")).c_str());
    return replaced;
}

// As a run that trims the list holds it, open and locked, until the new one
// has replaced it. Where the system cannot, nothing changes and the caller
// reports the list as locked.
TEST_F(WindowsCommitTest, ARunsOwnSharedHandleStopsTheReplaceOnlyWhereTheSystemMust) {
    // The probe tells which of the two outcomes is right on this system, and the checks below
    // follow it.
    const bool replacing = replacesOpenFiles(dir);
    SCOPED_TRACE(replacing ? "open files are replaced" : "open files are not replaced");
    writeBytes(dir.file("ASCLAST.LST"), "OLD LIST");
    platform::OpenFile list(platform::openFile(names, dir.file("ASCLAST.LST"), Access::ReadWrite,
                                               Share::Compatibility, /*append=*/true));
    ASSERT_TRUE(list.isOpen());
    ASSERT_TRUE(platform::lockHandle(kNoWait, list.handle));
    platform::TemporaryFile temp;
    makeTemporary(temp, dir.file("ASCLAST.LST"), "NEW LIST");
    ASSERT_TRUE(platform::lockHandle(kNoWait, temp.handle));
    // The path is needed after the replace, to find the temporary where the system refused.
    const std::string tempPath = temp.path;
    EXPECT_EQ(temp.replace(dir.file("ASCLAST.LST")),
              replacing ? ReplaceResult::Replaced : ReplaceResult::Failed);
    // After a replace the name leads to the new file while the handle stays with the old one, so
    // the two match only if nothing was replaced.
    EXPECT_EQ(platform::handleIsFile(names, list.handle, dir.file("ASCLAST.LST")), !replacing);
    EXPECT_EQ(platform::readAt(list.handle, 0, 64), "OLD LIST") << "the holder keeps the old file";
    list.close();
    EXPECT_EQ(readBytesOf(dir.file("ASCLAST.LST")), replacing ? "NEW LIST" : "OLD LIST");
    // A refused replace leaves the temporary in the directory, so it is deleted here to make the
    // final listing the same for both outcomes.
    if (!replacing) {
        EXPECT_EQ(readBytesOf(tempPath), "NEW LIST");
        DeleteFileW(wide(tempPath).c_str());
    }
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"ASCLAST.LST"});
}

TEST_F(WindowsCommitTest, ADirectoryOrReadOnlyFileCannotBeReplaced) {
    fs::create_directories(dir.path / "SUB");
    writeBytes(dir.file("PLAIN.DAT"), "PLAIN");
    writeBytes(dir.file("READONLY.DAT"), "KEPT");
    ASSERT_TRUE(
        SetFileAttributesW(wide(dir.file("READONLY.DAT")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(platform::canBeReplaced(dir.file("PLAIN.DAT")));
    // A missing target counts as replaceable, as nothing stands in the way of the new file.
    EXPECT_TRUE(platform::canBeReplaced(dir.file("MISSING.DAT")));
    EXPECT_FALSE(platform::canBeReplaced(dir.file("SUB")));
    EXPECT_FALSE(platform::canBeReplaced(dir.file("READONLY.DAT")));
    platform::TemporaryFile temp;
    makeTemporary(temp, dir.file("READONLY.DAT"), "NEW");
    // The real replace has to agree with what canBeReplaced said of the same file.
    EXPECT_EQ(temp.replace(dir.file("READONLY.DAT")), ReplaceResult::Failed);
    EXPECT_EQ(readBytesOf(dir.file("READONLY.DAT")), "KEPT");
    // Windows refuses to delete a read-only file, so the attribute comes off before the test
    // directory is cleared away.
    SetFileAttributesW(wide(dir.file("READONLY.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsCommitTest, SyncsSucceedOnFilesAndDirectories) {
    writeBytes(dir.file("DATA.DAT"), "DATA");
    platform::OpenFile writable(open(dir.file("DATA.DAT")));
    // FlushFileBuffers needs a handle with write access, so one opened only for reading is a case
    // of its own for syncFile.
    platform::OpenFile readable(
        platform::openFile(names, dir.file("DATA.DAT"), Access::Read, Share::DenyNone));
    EXPECT_TRUE(platform::syncFile(writable.handle));
    EXPECT_TRUE(platform::syncFile(readable.handle)) << "a reader's handle syncs the file too";
    EXPECT_TRUE(platform::syncDirectoryOf(dir.file("DATA.DAT"), writable.handle));
}

TEST_F(WindowsCommitTest, AFileLockHeldByOneHandleIsBusyForAnotherAndLeavesTheBytesFree) {
    writeBytes(dir.file("ASCLAST.LST"), "LIST BYTES");
    platform::OpenFile first(open(dir.file("ASCLAST.LST")));
    platform::OpenFile second(open(dir.file("ASCLAST.LST")));
    EXPECT_EQ(platform::native::tryLock(first.handle), LockAttempt::Locked);
    // Asking again through the handle that has the lock succeeds, while a second handle of the
    // same process is Busy. The lock goes with the handle, not with the process.
    EXPECT_EQ(platform::native::tryLock(first.handle), LockAttempt::Locked) << "held already";
    EXPECT_EQ(platform::native::tryLock(second.handle), LockAttempt::Busy);
    EXPECT_EQ(platform::lockFor(kNoWait, second.handle), LockResult::Held);
    // The lock lies past the end: readers and writers of the bytes go on.
    EXPECT_EQ(platform::readAt(second.handle, 0, 4), "LIST");
    // The write goes to the handle's position, so it is moved to the end first; the plus then
    // becomes the eleventh byte.
    platform::seekFile(second.handle, 0, platform::SeekFrom::End);
    EXPECT_EQ(platform::writeFile(second.handle, "+"), 1u);
    EXPECT_EQ(readBytesOf(dir.file("ASCLAST.LST")), "LIST BYTES+");
    // Closing the handle is enough to give its lock back; there is no separate unlock.
    first.close();
    EXPECT_EQ(platform::lockFor(kNoWait, second.handle), LockResult::Locked);
}

TEST_F(WindowsCommitTest, ADirectorysTurnIsOneRunsAtATime) {
    platform::OpenFile first(platform::openDirectory(names, dir.path.string()));
    // The trailing backslash is another spelling of the same directory and has to lead to the same
    // turn.
    platform::OpenFile second(platform::openDirectory(names, dir.path.string() + "\\"));
    // The name picks the lock: "turn" is the very lock that openDirectory gives, while "list" for
    // the same directory is independent of it.
    platform::OpenFile host(platform::openHostLock(names, dir.path.string(), "turn"));
    platform::OpenFile list(platform::openHostLock(names, dir.path.string(), "list"));
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    ASSERT_TRUE(host.isOpen());
    ASSERT_TRUE(list.isOpen());
    EXPECT_EQ(platform::lockFor(kNoWait, first.handle), LockResult::Locked);
    EXPECT_EQ(platform::lockFor(kNoWait, second.handle), LockResult::Held)
        << "the same thread holding it already";
    EXPECT_EQ(platform::lockFor(kNoWait, host.handle), LockResult::Held)
        << "the host's lock is the same turn";
    EXPECT_EQ(platform::lockFor(kNoWait, list.handle), LockResult::Locked) << "another lock";
    // Another directory takes turns of its own.
    fs::create_directories(dir.path / "OTHER");
    platform::OpenFile other(platform::openDirectory(names, dir.file("OTHER")));
    EXPECT_EQ(platform::lockFor(kNoWait, other.handle), LockResult::Locked);
    // There is no file handle here, so the sync has only the path and the directory's handle to
    // work with.
    EXPECT_TRUE(platform::syncDirectoryOf(dir.file("X"), platform::kInvalidHandle, first.handle));
    first.close();
    EXPECT_EQ(platform::lockFor(kNoWait, second.handle), LockResult::Locked);
    EXPECT_EQ(platform::openDirectory(names, dir.file("MISSING")), platform::kInvalidHandle);
}

// The turn is had by a thread; a thread that ends holding it gives it back.
TEST_F(WindowsCommitTest, ATurnHeldByAnotherThreadIsBusyUntilItEnds) {
    // Both events are created unset and stay set once they are signalled. taken says that result
    // has been written, release lets the thread close its turn. result starts as Unsupported, so a
    // thread that never got to the lock cannot pass for a success.
    struct Shared {
        std::string path;
        HANDLE taken;
        HANDLE release;
        LockResult result;
    } shared{dir.path.string(), CreateEventW(nullptr, TRUE, FALSE, nullptr),
             CreateEventW(nullptr, TRUE, FALSE, nullptr), LockResult::Unsupported};
    // The lambda captures nothing, as CreateThread takes a plain function pointer; what it needs
    // comes through the argument. shared lives on this stack, so the thread must have ended before
    // the test returns.
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
            auto* s = static_cast<Shared*>(argument);
            const NativeHandle turn = platform::openDirectory({}, s->path);
            s->result = platform::lockFor(kNoWait, turn);
            SetEvent(s->taken);
            WaitForSingleObject(s->release, INFINITE);
            // The turn is closed by the thread that took it, as it belongs to that thread.
            platform::closeFile(turn);
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(shared.taken, INFINITE);
    EXPECT_EQ(shared.result, LockResult::Locked);
    platform::OpenFile mine(platform::openDirectory(names, dir.path.string()));
    EXPECT_EQ(platform::lockFor(kNoWait, mine.handle), LockResult::Held);
    SetEvent(shared.release);
    // Setting the event only allows the thread to go on. Waiting for its end makes sure that the
    // turn is closed before it is tried again.
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(platform::lockFor(kNoWait, mine.handle), LockResult::Locked);
    CloseHandle(thread);
    CloseHandle(shared.taken);
    CloseHandle(shared.release);
}

// A process that ran and ended, whose id is then free.
DWORD idOfAnEndedProcess() {
    // This is an array and not a pointer to a literal, because CreateProcessW may change the
    // command line.
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        // No started program gets the id 0, so the caller can take it for a failure.
        return 0;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // While a handle to it is open, the system keeps an ended process and its id, so both handles
    // are closed before the id is used.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

// Five digits in base 36 are filled from the right, position 7 down to 3. Process id 1234 is 34 *
// 36 + 10, so the digits are 000YA, and serial 5 gives RDX000YA.T05. Larger ids than 36^5 - 1 lose
// their upper digits, and of the serial only the last two digits count.
std::string temporaryNameOf(DWORD pid, unsigned serial) {
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "RDX00000.T00";
    for (int i = 7; i >= 3; --i, pid /= 36) name[i] = digits[pid % 36];
    name[10] = static_cast<char>('0' + serial / 10 % 10);
    name[11] = static_cast<char>('0' + serial % 10);
    return name;
}

void ageFile(const std::string& path, int seconds) {
    // The right to write attributes is all that setting the file's times needs.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // File times count in steps of 100 nanoseconds, 10 million to a second. An age of 600 seconds
    // takes off 6,000,000,000, too much for 32 bits, hence the cast before the multiplication.
    ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000;
    FILETIME then{ticks.LowPart, ticks.HighPart};
    // Only the time of the last write is changed; the two nulls leave the creation and access
    // times alone.
    SetFileTime(file, nullptr, nullptr, &then);
    CloseHandle(file);
}

TEST_F(WindowsCommitTest, OnlyOldTemporariesOfEndedRunsAreCleanedUp) {
    const DWORD ended = idOfAnEndedProcess();
    ASSERT_NE(ended, 0u);
    const DWORD alive = GetCurrentProcessId();
    struct Left {
        std::string name;
        int ageSeconds;
        bool removed;
    };
    // The first row has everything that removal needs: the name's form, an ended process and
    // enough age. Each further row lacks at least one of these and must stay.
    const Left left[] = {
        {temporaryNameOf(ended, 90), 600, true},
        {temporaryNameOf(ended, 91), 0, false},    // new: maybe another host's run
        {temporaryNameOf(alive, 92), 600, false},  // its run goes on
        {"RDXZZ.T01", 600, false},                 // not a name of ours
        {"LASTCALL.DAT", 600, false},
    };
    for (const Left& file : left) {
        writeBytes(dir.file(file.name), "LEFT");
        ageFile(dir.file(file.name), file.ageSeconds);
    }
    platform::TemporaryFile temp;
    // No clean-up is called for here: it happens as part of making a new temporary in the same
    // directory.
    makeTemporary(temp, dir.file("LASTCALL.DAT"), "NEW");
    for (const Left& file : left) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(fs::exists(dir.path / file.name), !file.removed);
    }
}

TEST_F(WindowsCommitTest, PermissionsCarryTheDosAttributes) {
    writeBytes(dir.file("HIDDEN.DAT"), "H");
    ASSERT_TRUE(SetFileAttributesW(wide(dir.file("HIDDEN.DAT")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    platform::OpenFile hidden(open(dir.file("HIDDEN.DAT")));
    platform::TemporaryFile byHandle;
    makeTemporary(byHandle, dir.file("HIDDEN.DAT"), "A");
    // The attributes are copied once from an open handle and once, below, from a name; both ways
    // must carry the hidden attribute over.
    platform::copyPermissions(hidden.handle, byHandle.handle);
    platform::TemporaryFile byName;
    makeTemporary(byName, dir.file("HIDDEN.DAT"), "B");
    platform::copyPermissionsOf(dir.file("HIDDEN.DAT"), byName.handle);
    platform::TemporaryFile none;
    makeTemporary(none, dir.file("HIDDEN.DAT"), "C");
    // With no source file there is nothing to copy, and the call must leave the temporary as it
    // was. This one also shows that temporaries are not hidden by themselves.
    platform::copyPermissionsOf(dir.file("MISSING.DAT"), none.handle);
    for (const std::string& path : {byHandle.path, byName.path}) {
        EXPECT_NE(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << path;
    }
    EXPECT_EQ(GetFileAttributesW(wide(none.path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

}  // namespace
