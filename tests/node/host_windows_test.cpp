// What relaydex-node needs of a Windows host: the node file, its lock, file
// stamps, the drive variables, its own output.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// aclapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "node/host.h"
#include "node/system_windows.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory for one test, removed with all its files at the end. The process id in its
// name keeps test programs that run at the same time apart. Tests within one process use the same
// path one after another.
struct Directory {
    fs::path path = fs::temp_directory_path() /
                    ("relaydex-node-host-" + std::to_string(::GetCurrentProcessId()));
    Directory() { fs::create_directories(path); }
    ~Directory() {
        // Taking an error code keeps remove_all from throwing out of the destructor when a file is
        // still held open.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string write(const char* name, std::string_view bytes) const {
        // Binary mode keeps line ends and control bytes as given. The stream is a temporary that
        // closes at the end of this statement, so the bytes are in the file before its name is
        // returned.
        std::ofstream(path / name, std::ios::binary | std::ios::trunc) << bytes;
        return (path / name).string();
    }
    std::string at(const char* name) const { return (path / name).string(); }
};

// A file that cannot be opened gives an empty string, just like an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NodeFile, IsReadWholeAndCRLFAndAllAsTheBytesOnDisk) {
    const Directory dir;
    // Reading in text mode would turn CR LF into LF and stop at the 0x1A, so these bytes come back
    // only from a binary read.
    const std::string bytes = "RELAYDEX_LINES=\"1 2\"\r\nCONCORD='C:\\CONCORD'\r\n\x1A";
    const std::string name = dir.write("bbs.conf", bytes);
    std::string error;
    const std::optional<node::NodeFile> file = node::openNodeFile(name, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->bytes, bytes);
    EXPECT_TRUE(platform::isValid(file->fd));
    // The open descriptor belongs to the caller, and the directory could not be cleared while it
    // holds the file.
    node::closeNodeFile(file->fd);
}

TEST(NodeFile, IsRefusedWhenMissingOrNoFile) {
    const Directory dir;
    fs::create_directories(dir.path / "sub");
    struct Case {
        std::string name;
        std::string error;
    };
    // A missing file and a missing directory on the way give the same message. Directories and
    // device names get another one, and COM1 counts as a device even behind a directory.
    const Case cases[] = {
        {dir.at("none.conf"), "no node file " + dir.at("none.conf")},
        {dir.at("none\\bbs.conf"), "no node file " + dir.at("none\\bbs.conf")},
        {dir.at("sub"), "the node file " + dir.at("sub") + " is not a regular file"},
        {"NUL", "the node file NUL is not a regular file"},
        {dir.at("COM1"), "the node file " + dir.at("COM1") + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(node::openNodeFile(c.name, error));
        EXPECT_EQ(error, c.error);
    }
}

// Gives the file exactly the one entry (or no list at all: everyone may do
// anything), inheriting nothing.
bool setAccess(const std::string& name, std::optional<WELL_KNOWN_SID_TYPE> who, DWORD rights) {
    // Stays null when no entry is asked for. Windows takes a null list as full access for
    // everyone, unlike an empty list, which lets nobody in.
    PACL acl = nullptr;
    if (who) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        if (*who == WinCreatorOwnerSid) {
            HANDLE token = nullptr;
            ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
            // The buffer receives the TOKEN_USER and also the SID it points to, so the SID is
            // copied out before the buffer goes out of scope.
            BYTE user[256];
            DWORD got = 0;
            ::GetTokenInformation(token, TokenUser, user, sizeof user, &got);
            ::CloseHandle(token);
            ::CopySid(sizeof sid, sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        } else if (!::CreateWellKnownSid(*who, nullptr, sid, &size)) {
            return false;
        }
        EXPLICIT_ACCESSW entry{};
        entry.grfAccessPermissions = rights;
        entry.grfAccessMode = SET_ACCESS;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // With TRUSTEE_IS_SID this field is read as a pointer to a SID and not as a name, hence
        // the cast.
        entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
        if (::SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return false;
    }
    // A named string is needed because SetNamedSecurityInfoW takes a pointer to characters that
    // are not const.
    std::wstring wide = node::windows::wideOf(name);
    const DWORD set =
        ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    // SetEntriesInAclW allocated the list, and the file has its own copy by now.
    if (acl != nullptr) ::LocalFree(acl);
    return set == ERROR_SUCCESS;
}

TEST(NodeFile, IsRefusedWhenOthersThanItsOwnerMayWriteIt) {
    const Directory dir;
    const std::string name = dir.write("bbs.conf", "RELAYDEX_LINES=1\n");
    struct Case {
        const char* what;
        std::optional<WELL_KNOWN_SID_TYPE> who;
        DWORD rights;
        bool taken;
    };
    // The user's own SID stands in for WinCreatorOwnerSid here.
    const Case cases[] = {
        {"the user alone", WinCreatorOwnerSid, GENERIC_ALL, true},
        {"everyone reads", WinWorldSid, GENERIC_READ, true},
        {"administrators write", WinBuiltinAdministratorsSid, GENERIC_ALL, true},
        {"everyone writes", WinWorldSid, GENERIC_READ | FILE_WRITE_DATA, false},
        {"everyone appends", WinWorldSid, GENERIC_READ | FILE_APPEND_DATA, false},
        {"no list at all", std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An owner may change a file's list even if the list does not say so, so each row can
        // replace the one before.
        ASSERT_TRUE(setAccess(name, c.who, c.rights));
        std::string error;
        std::optional<node::NodeFile> file = node::openNodeFile(name, error);
        EXPECT_EQ(file.has_value(), c.taken) << error;
        if (file) node::closeNodeFile(file->fd);
        if (!c.taken) {
            EXPECT_TRUE(error.starts_with("the node file " + name +
                                          " may be written by others than its owner ("))
                << error;
            // The message must also offer an icacls command that names the file. The account
            // behind /grant:r depends on the machine and is left out of the comparison.
            EXPECT_NE(error.find("): icacls \"" + name + "\" /inheritance:r /grant:r \""),
                      std::string::npos)
                << error;
        }
    }
    // Opens the file to everyone again, so that removing the directory does not depend on which
    // row comes last.
    ASSERT_TRUE(setAccess(name, std::nullopt, 0));
}

TEST(NodeFileLock, IsHeldByOneAtATimeAndBlocksNoReader) {
    const Directory dir;
    const std::string name = dir.write("bbs.conf", "RELAYDEX_LINES=1\n");
    std::string error;
    const std::optional<node::NodeFile> first = node::openNodeFile(name, error);
    // A second descriptor for the same file, since the lock has to keep two openings apart even
    // within one process.
    const std::optional<node::NodeFile> second = node::openNodeFile(name, error);
    ASSERT_TRUE(first && second) << error;
    ASSERT_TRUE(node::lockNodeFile(first->fd));

    // The lock lies past the end of the file: whoever reads it reads it all.
    const std::optional<node::NodeFile> reader = node::openNodeFile(name, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->bytes, "RELAYDEX_LINES=1\n");
    node::closeNodeFile(reader->fd);

    // Numbers the two events. The lock works if the second holder gets a higher number than the
    // release.
    std::atomic<int> step{0};
    std::atomic<bool> trying{false};
    int secondLockedAt = 0;
    bool secondLocked = false;
    std::thread other([&] {
        // Tells the main thread that this one runs. That it already waits in lockNodeFile cannot
        // be seen from outside, so the main thread just gives up its turn once more.
        trying = true;
        secondLocked = node::lockNodeFile(second->fd);
        secondLockedAt = ++step;
    });
    while (!trying) std::this_thread::yield();
    ::SwitchToThread();
    // The number is taken before the lock is released. Afterwards the other thread could count
    // first, and a lock that works would fail the test.
    const int unlockedAt = ++step;
    node::unlockNodeFile(first->fd);
    // The thread must have ended before secondLocked and secondLockedAt are read, because they are
    // plain variables.
    other.join();
    EXPECT_TRUE(secondLocked);
    EXPECT_GT(secondLockedAt, unlockedAt);
    node::unlockNodeFile(second->fd);
    node::closeNodeFile(first->fd);
    node::closeNodeFile(second->fd);
}

TEST(FileStamp, ChangesWithTheFileAndTellsAReplacedFile) {
    const Directory dir;
    const std::string name = dir.write("LASTCALL.DAT", "one");
    EXPECT_FALSE(node::stampOf(dir.at("none")));
    const std::optional<node::FileStamp> before = node::stampOf(name);
    ASSERT_TRUE(before);
    EXPECT_TRUE(node::sameStamp(before, node::stampOf(name)));
    EXPECT_EQ(before->size, 3);

    // Held open without sharing, as a BBS may hold it: still looked at.
    const HANDLE held = ::CreateFileW(node::windows::wideOf(name).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(node::sameStamp(before, node::stampOf(name)));
    ::CloseHandle(held);

    // The handle above had to be closed first, since its share mode of 0 would have kept this
    // write out.
    dir.write("LASTCALL.DAT", "three");
    const std::optional<node::FileStamp> grown = node::stampOf(name);
    ASSERT_TRUE(grown);
    // The size alone tells the two apart, 3 bytes against 5, even if both writes fall into the
    // same clock tick.
    EXPECT_EQ(grown->size, 5);
    EXPECT_FALSE(node::sameStamp(before, grown));

    // Same size, same times, another file under the name.
    const std::string other = dir.write("NEW.DAT", "three");
    FILETIME created, accessed, written;
    const HANDLE old = ::CreateFileW(node::windows::wideOf(name).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ::GetFileTime(old, &created, &accessed, &written);
    ::CloseHandle(old);
    // The right to write attributes is all that SetFileTime needs.
    const HANDLE fresh = ::CreateFileW(node::windows::wideOf(other).c_str(), FILE_WRITE_ATTRIBUTES,
                                       0, nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetFileTime(fresh, &created, &accessed, &written);
    ::CloseHandle(fresh);
    // The moved file keeps its own identity, with size and times equal to the old one's. So only
    // the inode can show that the file was replaced.
    ASSERT_TRUE(::MoveFileExW(node::windows::wideOf(other).c_str(),
                              node::windows::wideOf(name).c_str(), MOVEFILE_REPLACE_EXISTING));
    const std::optional<node::FileStamp> replaced = node::stampOf(name);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->inode, grown->inode);
    EXPECT_FALSE(node::sameStamp(grown, replaced));
    // A file that appears counts as a change, while one that is missing both times does not.
    EXPECT_FALSE(node::sameStamp(std::nullopt, replaced));
    EXPECT_TRUE(node::sameStamp(std::nullopt, std::nullopt));
}

std::optional<std::wstring> systemVariable(const wchar_t* name) {
    wchar_t value[256];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
    // An empty value gives length 0 too and so counts as not set.
    if (length == 0) return std::nullopt;
    return std::wstring(value, length);
}

TEST(Drives, AreExactlyTheNodesForTheSystemAndTheRuntime) {
    ::_wputenv(L"RELAYDEX_DRIVE_Q=Z:\\old");
    ::_wputenv(L"relaydex_drive_r=Z:\\lower");
    ::_wputenv(L"RELAYDEX_DRIVE_C=Z:\\before");
    // C is replaced and D is added. Q and the lower-case r are not in the list and have to go,
    // because Windows does not tell variable names apart by case.
    node::useDrives({{"RELAYDEX_DRIVE_C", "Z:\\srv\\bbs"}, {"RELAYDEX_DRIVE_D", "Z:\\srv\\d"}});
    EXPECT_EQ(systemVariable(L"RELAYDEX_DRIVE_Q"), std::nullopt);
    EXPECT_EQ(systemVariable(L"RELAYDEX_DRIVE_R"), std::nullopt);
    EXPECT_EQ(systemVariable(L"RELAYDEX_DRIVE_C"), L"Z:\\srv\\bbs");
    EXPECT_EQ(systemVariable(L"RELAYDEX_DRIVE_D"), L"Z:\\srv\\d");
    // The C runtime keeps its own copy of the environment, so a change made only through the
    // system's call would not show in getenv.
    EXPECT_EQ(std::getenv("RELAYDEX_DRIVE_Q"), nullptr);
    ASSERT_NE(std::getenv("RELAYDEX_DRIVE_C"), nullptr);
    EXPECT_STREQ(std::getenv("RELAYDEX_DRIVE_C"), "Z:\\srv\\bbs");
    // An empty list takes away all drives, which also leaves none behind for later tests.
    node::useDrives({});
    EXPECT_EQ(systemVariable(L"RELAYDEX_DRIVE_C"), std::nullopt);
}

TEST(Programs, AConfiguredOneIsTakenWhenItIsAFile) {
    const Directory dir;
    // Two bytes make no program that could run, so the test holds only if findProgram asks for a
    // file and does not look inside.
    const std::string program = dir.write("relaydex.exe", "MZ");
    std::string error;
    EXPECT_EQ(node::findProgram(program, "relaydex", error), program);
    const std::string missing = dir.at("relaydx.exe");
    EXPECT_EQ(node::findProgram(missing, "relaydex", error), std::nullopt);
    EXPECT_EQ(error, "cannot run " + missing);
    // A directory has a path that exists but is no file, so it is refused as well.
    EXPECT_EQ(node::findProgram(dir.path.string(), "relaydex", error), std::nullopt);
}

TEST(Directories, AreEnteredAndTold) {
    const Directory dir;
    dir.write("file", "x");
    // Kept for the way back: Windows does not remove a directory that is a process's current one,
    // so the test has to leave it before dir is destroyed.
    const std::string before = node::currentDirectory();
    EXPECT_TRUE(node::isDirectory(dir.path.string()));
    EXPECT_FALSE(node::isDirectory(dir.at("file")));
    EXPECT_FALSE(node::isDirectory(dir.at("none")));
    ASSERT_TRUE(node::enterDirectory(dir.path.string()));
    // Compares the directories themselves, as the same one may be spelled differently, for
    // instance with a short name.
    EXPECT_TRUE(fs::equivalent(node::currentDirectory(), dir.path));
    EXPECT_FALSE(node::enterDirectory(dir.at("none")));
    ASSERT_TRUE(node::enterDirectory(before));
}

TEST(Output, BytesGoToAFileAsTheyCame) {
    const Directory dir;
    const std::string name = dir.at("out.txt");
    const HANDLE file = ::CreateFileW(node::windows::wideOf(name).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, file);
    // A line end, a 0x1A, a UTF-8 character and a byte that is not UTF-8 must reach a file
    // unchanged, without a conversion as for a console.
    node::passOn("line\r\n\x1A\n\xe2\x95\x90\x81");
    node::say("pass 1");
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(file);
    // The first output ends without a line end, so the second follows directly. It shows what say
    // adds, the program's name in front and a plain line feed behind.
    EXPECT_EQ(readAll(name), "line\r\n\x1A\n\xe2\x95\x90\x81relaydex-node: pass 1\n");
}

}  // namespace
