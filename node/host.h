#pragma once
// What relaydex-node needs of the host: the node file, checked and locked, the
// state of the lastcall file, the programs it starts, its own output.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/environment_file.h"
#include "platform/files.h"

namespace node {

inline constexpr std::string_view kMe = "relaydex-node";

// "relaydex-node: " and the text, a line on standard output; `complain` on
// standard error.
void say(std::string_view text);
void complain(std::string_view text);
// Bytes as they came, on standard output (or descriptor `fd`).
void passOn(std::string_view bytes, int fd = 1);

struct NodeFile {
    platform::NativeHandle fd;  // kept open for the lock
    std::string bytes;
};
// The node file, read; absent with `error` set when it is missing, cannot be
// read, is no regular file, or may be written by others than its owner and
// root (or its owner is neither root nor the user running this).
std::optional<NodeFile> openNodeFile(const std::string& name, std::string& error);
// Waits for the lock of the node file; false when that fails or a stop is
// asked for meanwhile.
bool lockNodeFile(platform::NativeHandle fd);
void unlockNodeFile(platform::NativeHandle fd);
void closeNodeFile(platform::NativeHandle fd);

// What changes when the file is written, in place or replaced.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    timespec modified{};
    timespec changed{};
};
bool sameStamp(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b);
std::optional<FileStamp> stampOf(const std::string& nativePath);

// The RELAYDEX_DRIVE_x of this process become exactly the node's, so that
// the lookup maps the drives as the runs will.
void useDrives(const std::vector<Assignment>& drives);

// `configured` when given, else `name` beside this program, else on PATH.
std::optional<std::string> findProgram(const std::optional<std::string>& configured,
                                       const std::string& name, std::string& error);

bool enterDirectory(const std::string& path);
std::string currentDirectory();
bool isDirectory(const std::string& path);

}  // namespace node
