/*
 * Answers the same host calls with Win32 calls, converting narrow paths to wide ones on the way in
 * and names found by the system to code page 437 on the way out. openNodeFile refuses directories,
 * devices and files that other accounts may write, then reads through the handle whose access
 * rights it checked. That handle stays open for the lock and belongs to the caller until
 * closeNodeFile. Environment, standard handles and current directory belong to the whole process,
 * so useDrives and enterDirectory change them for later calls too.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// aclapi.h and sddl.h need windows.h before them.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "node/child_run.h"
#include "node/host.h"
#include "node/system_windows.h"
#include "platform/process.h"

namespace node {
namespace {

using windows::wideOf;

constexpr std::size_t kMaxNodeFileBytes = 1 << 20;
// Windows locks are mandatory: the node file's lock lies far past its end,
// where no read of it goes.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// The lock is polled, so one that comes free is taken up to about this much later.
constexpr double kLockRetrySeconds = 0.05;

// Any descriptor other than 2 means standard output.
HANDLE standardHandle(int fd) {
    return ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// A console shows characters: the converter's UTF-8 lines go to it as such.
// Anything else gets the bytes as they came.
void writeAll(int fd, std::string_view bytes) {
    const HANDLE handle = standardHandle(fd);
    // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
    // fails; the output is then dropped without a message.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || bytes.empty()) return;
    DWORD mode = 0;
    // This call succeeds for console handles only, which tells a console from a file or a pipe.
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = wideOf(bytes);
        DWORD written = 0;
        // Each round moves on by what was really written. A round that writes nothing has to end
        // the loop, or it would repeat for ever.
        for (std::size_t at = 0; at < wide.size(); at += written) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!::WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) ||
                written == 0) {
                return;
            }
        }
        return;
    }
    DWORD written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += written) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
        if (!::WriteFile(handle, bytes.data() + at, chunk, &written, nullptr) || written == 0) {
            return;
        }
    }
}

DWORD attributesOf(const std::string& path) {
    return ::GetFileAttributesW(wideOf(path).c_str());
}

bool isFileAt(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string directoryOf(const std::string& path) {
    // Callers add the separator again, so the root needs no case of its own:
    // "C:\relaydex-node.exe" gives "C:", from which "C:\relaydex.exe" is made.
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

// Programs are found as the shell finds them: with their extension.
std::string withExtension(const std::string& name) {
    // Only a dot after the last separator starts an extension: "relaydex" becomes "relaydex.exe",
    // "a.b\relaydex" becomes "a.b\relaydex.exe", and "relaydex.cmd" stays as it is.
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
    return name + ".exe";
}

timespec timeOf(std::int64_t ticks) {
    // 100-nanosecond ticks since 1601; the seconds as the POSIX epoch counts them.
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
    const std::int64_t since = ticks - kTicksTo1970;
    std::int64_t seconds = since / 10000000;
    std::int64_t rest = since % 10000000;
    // Division rounds towards zero, but tv_nsec must not be negative. One tick before 1970 gives 0
    // seconds and rest -1, which becomes -1 seconds and 9999999 ticks, or 999999900 nanoseconds.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec time{};
    time.tv_sec = static_cast<decltype(time.tv_sec)>(seconds);
    time.tv_nsec = static_cast<long>(rest * 100);
    return time;
}

bool readWhole(HANDLE handle, std::string& bytes) {
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) return false;
        // A successful read of 0 bytes is the end of the file.
        if (got == 0) return true;
        bytes.append(buffer, got);
        // Tested after the append, so 1048576 bytes are still taken and one more is refused.
        if (bytes.size() > kMaxNodeFileBytes) return false;
    }
}

// Owner and dacl point into the block that descriptor holds, so they are valid only while this
// object lives, and only descriptor is freed. A copy would free the same block twice.
struct SecurityInfo {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~SecurityInfo() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
};

// Gives "DOMAIN\name", or the name alone when there is no domain. An account that cannot be looked
// up, or whose name does not fit the buffers, shows as its SID text, and as "?" when even that
// fails.
std::string accountOf(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        return windows::cp437Of(domainSize > 0 ? std::wstring(domain) + L"\\" + name : name);
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    const std::string found = windows::cp437Of(text);
    ::LocalFree(text);
    return found;
}

bool isWellKnown(PSID sid, std::initializer_list<WELL_KNOWN_SID_TYPE> types) {
    for (const WELL_KNOWN_SID_TYPE type : types) {
        if (::IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

// The user running this; false when the token cannot be read.
bool currentUser(std::string& bytes) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // The first call gets no buffer: it is expected to fail and only to set the size needed. A
    // size still 0 makes the whole query fail.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The bytes will hold a TOKEN_USER whose SID pointer leads into this same buffer, so the
    // caller must not resize, copy or move the string while it uses the SID.
    bytes.assign(size, '\0');
    const bool read =
        size > 0 && ::GetTokenInformation(token, TokenUser, bytes.data(), size, &size);
    ::CloseHandle(token);
    return read;
}

// Those who may change what the node file says, as root may on POSIX.
bool isTrusted(PSID sid, PSID user) {
    return ::EqualSid(sid, user) ||
           isWellKnown(sid, {WinLocalSystemSid, WinBuiltinAdministratorsSid});
}

// WRITE_DAC and WRITE_OWNER count as writing, because who holds one of them can give himself the
// rest.
constexpr ACCESS_MASK kWriting =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Why a node file that can be read is not taken: what it says runs as the
// task's user.
std::optional<std::string> accessRefusal(HANDLE handle, const std::string& name) {
    SecurityInfo info;
    std::string userBytes;
    // Asked of the open handle and not of the name, so the answer is about the file that will be
    // read. Without an owner or a current user there is nothing to compare with, and the file is
    // refused.
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &info.owner,
                          nullptr, &info.dacl, nullptr, &info.descriptor) != ERROR_SUCCESS ||
        info.owner == nullptr || !currentUser(userBytes)) {
        return "the node file " + name + " has no access rights that can be read";
    }
    // Points into userBytes, which therefore has to live until the last use of user below.
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBytes.data())->User.Sid;
    if (!isTrusted(info.owner, user)) {
        return "the node file " + name + " belongs to " + accountOf(info.owner) +
               ", neither an administrator nor the user running " + std::string(kMe);
    }
    std::optional<std::string> writer;
    // No DACL at all gives everyone full access, while an empty one gives nobody any. Setting
    // writer here also keeps the loop from touching the null pointer, since its condition tests
    // writer first.
    if (info.dacl == nullptr) writer = "Everyone";
    for (DWORD i = 0; !writer && i < info.dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(info.dacl, i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Only an entry that allows can name a writer, and an inherit-only entry applies to
        // children, not to this object.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID lies inside the entry itself, starting at SidStart, so this pointer is good only
        // as long as info is.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // The owner may write too: he has passed the check above. The first other account found
        // ends the loop and is named in the message.
        if ((allowed->Mask & kWriting) != 0 && !isTrusted(sid, user) &&
            !::EqualSid(sid, info.owner))
            writer = accountOf(sid);
    }
    if (!writer) return std::nullopt;
    // The command shown drops the inherited entries and leaves the running user with full access.
    return "the node file " + name + " may be written by others than its owner (" + *writer +
           "): icacls \"" + name + "\" /inheritance:r /grant:r \"" + accountOf(user) + ":F\"";
}

}  // namespace

void passOn(std::string_view bytes, int fd) {
    writeAll(fd, bytes);
}

std::optional<NodeFile> openNodeFile(const std::string& name, std::string& error) {
    const DWORD attributes = attributesOf(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only a missing file or directory is reported here. For other reasons, such as denied
        // access, the open below decides. The error code must be fetched before another call can
        // change it.
        const DWORD why = ::GetLastError();
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) {
            error = "no node file " + name;
            return std::nullopt;
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // Without this test a directory would fail in CreateFileW, which opens one only with
        // backup semantics, and get the less exact message "cannot read".
        error = "the node file " + name + " is not a regular file";
        return std::nullopt;
    }
    // READ_CONTROL is the right that reading the owner and the DACL needs. All three share modes
    // are given because the handle stays open for the lock: others can still write, rename or
    // delete the file meanwhile.
    const HANDLE handle = ::CreateFileW(wideOf(name).c_str(), GENERIC_READ | READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = "cannot read the node file " + name;
        return std::nullopt;
    }
    // A device (NUL, COM1) or a pipe in its place is refused, not read.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        error = "the node file " + name + " is not a regular file";
        return std::nullopt;
    }
    if (std::optional<std::string> refused = accessRefusal(handle, name)) {
        ::CloseHandle(handle);
        error = *refused;
        return std::nullopt;
    }
    NodeFile file;
    // The handle goes to the caller only with a returned file; each failing path after the open
    // closes it first.
    file.fd = windows::nativeOf(handle);
    if (!readWhole(handle, file.bytes)) {
        ::CloseHandle(handle);
        error = "cannot read the node file " + name;
        return std::nullopt;
    }
    return file;
}

bool lockNodeFile(platform::NativeHandle fd) {
    const HANDLE handle = windows::handleOf(fd);
    for (;;) {
        // The structure serves only to carry the offset. One byte is locked there, and
        // unlockNodeFile must name the same offset and length to release it.
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &at)) {
            return true;
        }
        const DWORD why = ::GetLastError();
        // A lock violation means that another holder has the lock, which is worth another try;
        // other errors would not pass by waiting.
        if (why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING) return false;
        // A wait in LockFileEx would not give way to a stop.
        if (!pauseSeconds(kLockRetrySeconds)) return false;
    }
}

void unlockNodeFile(platform::NativeHandle fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(windows::handleOf(fd), 0, 1, 0, &at);
}

void closeNodeFile(platform::NativeHandle fd) {
    if (platform::isValid(fd)) ::CloseHandle(windows::handleOf(fd));
}

bool sameStamp(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    // Both absent means that the file is still missing, so nothing changed.
    if (!a || !b) return !a && !b;
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec &&
           a->changed.tv_sec == b->changed.tv_sec && a->changed.tv_nsec == b->changed.tv_nsec;
}

std::optional<FileStamp> stampOf(const std::string& nativePath) {
    // Asking for no data conflicts with no share mode: a file the BBS holds
    // open without sharing is still looked at.
    const HANDLE handle =
        ::CreateFileW(wideOf(nativePath).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // A second query is needed because BY_HANDLE_FILE_INFORMATION has no change time. If either
    // query fails there is no stamp, rather than a half-filled one.
    FILE_BASIC_INFO basic{};
    const bool known = ::GetFileInformationByHandle(handle, &info) &&
                       ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    // Widened before the shift, which would otherwise be lost in 32 bits: high 1 and low 2 give
    // 4294967298.
    stamp.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = static_cast<long long>(
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.modified = timeOf(basic.LastWriteTime.QuadPart);
    stamp.changed = timeOf(basic.ChangeTime.QuadPart);
    return stamp;
}

void useDrives(const std::vector<Assignment>& drives) {
    std::vector<std::wstring> inherited;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a row of zero-terminated entries with an empty one at its end.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // The prefix is 15 characters long. It is compared without regard to case, as Windows
            // treats variable names, so "relaydex_drive_c" is found as well.
            if (text.size() > 15 &&
                ::CompareStringOrdinal(entry, 15, L"RELAYDEX_DRIVE_", 15, TRUE) == CSTR_EQUAL) {
                // A copy of the name, since the block is freed before the variables are removed.
                inherited.emplace_back(text.substr(0, text.find(L'=')));
            }
        }
        ::FreeEnvironmentStringsW(block);
    }
    // Through the runtime, so that its copy of the environment and the
    // system's stay the same.
    for (const std::wstring& name : inherited) ::_wputenv((name + L"=").c_str());
    // This must follow the removal, or a drive the node sets would vanish with the inherited one
    // of the same name. An empty value leaves the variable unset, because the runtime takes
    // "NAME=" as a removal.
    for (const Assignment& drive : drives) {
        ::_wputenv((wideOf(drive.name) + L"=" + wideOf(drive.value)).c_str());
    }
}

std::optional<std::string> findProgram(const std::optional<std::string>& configured,
                                       const std::string& name, std::string& error) {
    if (configured) {
        // A configured name is taken exactly as written, with no extension added and no search.
        if (isFileAt(*configured)) return configured;
        error = "cannot run " + *configured;
        return std::nullopt;
    }
    const std::string file = withExtension(name);
    const std::string self = platform::programFilePath();
    const std::string beside = directoryOf(self) + "\\" + file;
    if (isFileAt(beside)) return beside;
    wchar_t path[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", path, 32768);
    // The call returns 0 when PATH is not set and the size needed when the buffer is too small.
    // Both give an empty list here, so the search ends with the message below.
    std::wstring_view rest(path, length < 32768 ? length : 0);
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(L';');
        std::wstring directory(rest.substr(0, semicolon));
        rest =
            semicolon == std::wstring_view::npos ? std::wstring_view() : rest.substr(semicolon + 1);
        // Quotes around an entry are not part of the directory: "C:\My Tools" in quotes is
        // searched as C:\My Tools.
        if (directory.size() >= 2 && directory.front() == L'"' && directory.back() == L'"') {
            directory = directory.substr(1, directory.size() - 2);
        }
        // Two semicolons in a row leave an empty entry, which is passed over; rest has already
        // moved on, so the loop still ends.
        if (directory.empty()) continue;
        const std::string candidate = windows::cp437Of(directory) + "\\" + file;
        if (isFileAt(candidate)) return candidate;
    }
    error = "no " + file + " beside " + self + " or on PATH";
    return std::nullopt;
}

bool enterDirectory(const std::string& path) {
    return ::SetCurrentDirectoryW(wideOf(path).c_str()) != 0;
}

std::string currentDirectory() {
    wchar_t buffer[32768];
    const DWORD length = ::GetCurrentDirectoryW(32768, buffer);
    // Zero is a failure, and a length that does not fit means the buffer was not filled.
    if (length == 0 || length >= 32768) return ".";
    return windows::cp437Of(std::wstring_view(buffer, length));
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so without the first
    // test a missing path would pass for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace node
