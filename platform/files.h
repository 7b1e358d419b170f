#pragma once
// File operations on names in the system's DOS form (C:\CONCORD\LASTCALL.DAT).
// On POSIX both \ and / separate; a component that does not exist under its
// exact name is looked up case-insensitively; a leading drive letter maps
// through RELAYDEX_DRIVE_<letter>.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Access { Read = 0, Write = 1, ReadWrite = 2 };
enum class Share { DenyNone, Compatibility };
enum class SeekFrom { Start, Current, End };

// The native path a DOS name stands for; absent when it names no file
// (an unmapped drive, say). For a missing last component the name as given.
std::optional<std::string> resolvePath(std::string_view dosName);
// The variable that would map the drive of `dosName` (RELAYDEX_DRIVE_C), when
// the name starts with a drive letter that is not mapped; else absent.
std::optional<std::string> unmappedDriveVariable(std::string_view dosName);

bool fileExists(std::string_view name);
std::optional<std::uint64_t> fileSize(std::string_view name);

// Opens an existing file; never creates. `append` makes every write go to the
// end of the file atomically. -1 on failure. POSIX has no sharing modes, so
// `share` changes nothing there.
int openFile(std::string_view name, Access access, Share share, bool append = false);
// Creates or truncates a file for reading and writing. With `replaceLink` a
// symbolic link of that name is removed first instead of being followed.
int createFile(std::string_view name, bool replaceLink = false);

// New position from the start, or -1.
std::int64_t seekFile(int handle, std::int64_t offset, SeekFrom from);
// Bytes moved; fewer than asked at end of file or on error.
std::size_t readFile(int handle, char* buffer, std::size_t count);
std::string readBytes(int handle, std::size_t count);
std::size_t writeFile(int handle, std::string_view bytes);
std::optional<std::uint64_t> handleSize(int handle);
bool truncateFile(int handle, std::uint64_t length);
void closeFile(int handle);
bool deleteFile(std::string_view name);
bool renameFile(std::string_view from, std::string_view to);

// Tests: every later write stores at most this many bytes (absent: no limit).
void setWriteLimitForTesting(std::optional<std::size_t> maxBytesPerWrite);
// Tests: every later read moves at most this many bytes (absent: no limit).
void setReadLimitForTesting(std::optional<std::size_t> maxBytesPerRead);

}  // namespace platform
