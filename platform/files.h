#pragma once
// File operations on names in the system's DOS form (C:\CONCORD\LASTCALL.DAT).
// On POSIX both \ and / separate; a component that does not exist under its
// exact name is looked up case-insensitively; a leading drive letter maps
// through RELAYDEX_DRIVE_<letter>.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A file as the system knows it: a descriptor on POSIX, a HANDLE on Windows.
// -1 stands for no file on both.
struct NativeHandle {
    std::intptr_t value = -1;
    friend bool operator==(NativeHandle, NativeHandle) = default;
};
inline constexpr NativeHandle kInvalidHandle{};
constexpr bool isValid(NativeHandle handle) {
    return handle != kInvalidHandle;
}

// What a read moved, and whether it stopped on an error rather than at the
// end of the file (or at the run's limit).
struct ReadResult {
    std::size_t count = 0;
    bool failed = false;
};

enum class Access { Read = 0, Write = 1, ReadWrite = 2 };
enum class Share { DenyNone, Compatibility };
enum class SeekFrom { Start, Current, End };

// What a run remembers of its names: the native directory each directory
// name stood for, by the name as the run gives it; the sysop's spellings
// first, then each directory that had to be looked for in any case. Within
// a run the directories do not move: a lookup adds to it. A run holds one
// and passes it wherever a name is looked up; a new run starts with none.
struct NameResolver {
    mutable std::vector<std::pair<std::string, std::string>> directories;
};

// The native path a DOS name stands for; absent when it names no file
// (an unmapped drive, say). For a missing last component the name as given.
std::optional<std::string> resolvePath(const NameResolver& names, std::string_view dosName);
// A directory as the sysop wrote it (in whatever case): the same path given
// later in upper case resolves to this spelling without looking further.
// Nothing is remembered when it is not an existing directory.
void rememberSpelling(NameResolver& names, std::string_view nativeDirectory);
// The variable that would map the drive of `dosName` (RELAYDEX_DRIVE_C), when
// the name starts with a drive letter that is not mapped; else absent.
std::optional<std::string> unmappedDriveVariable(std::string_view dosName);

// Also true when a directory on the way cannot be read for want of
// descriptors: the open then reports the failure.
bool fileExists(const NameResolver& names, std::string_view name);
std::optional<std::uint64_t> fileSize(const NameResolver& names, std::string_view name);
// A directory stands under the name (also behind a symbolic link).
bool directoryExists(const NameResolver& names, std::string_view name);

// Opens an existing regular file without ever blocking (a FIFO put in its
// place fails instead); never creates. `append` makes every write go to the
// end of the file atomically. `anyKind` also admits devices and FIFOs (a log
// on a terminal), still without blocking. kInvalidHandle on failure. POSIX has no sharing
// modes, so `share` changes nothing there.
NativeHandle openFile(const NameResolver& names, std::string_view name, Access access, Share share,
                      bool append = false, bool anyKind = false);
// Creates or truncates a file for reading and writing. With `replaceLink` a
// symbolic link of that name is removed first instead of being followed.
NativeHandle createFile(const NameResolver& names, std::string_view name, bool replaceLink = false);
// Opens a file for appending, creating it when missing; an existing file is
// never truncated. `anyKind` as for openFile.
NativeHandle openAppending(const NameResolver& names, std::string_view name, bool anyKind = false);

// The native path of the file a name finally stands for, through symbolic
// links; for a missing file the resolved name itself. Absent as resolvePath.
std::optional<std::string> finalPath(const NameResolver& names, std::string_view name);
// What fileExists, directoryExists and finalPath say of a name, from one look
// at it: for a check that the making of the file follows at once.
struct NameLookup {
    bool fileExists = false;
    bool directoryExists = false;
    std::optional<std::string> finalPath;
    std::optional<std::string> path;  // as resolvePath gives it
    // The directory that was listed for a missing name and held no
    // temporary file, for createTemporary.
    std::optional<std::string> listedClean;
};
NameLookup lookUpName(const NameResolver& names, std::string_view name);
// The directory part of a native path, "." for a bare name.
std::string nativeDirectory(const std::string& path);
// A new, empty regular file beside `nativePath` (in its directory), made
// exclusively so that no link planted there is followed. With `fixedName`
// that name is used, whatever stood there is removed first; otherwise a
// name of its own is picked. `madePath` receives the path; kInvalidHandle and an empty
// `madePath` on failure.
// `listedClean`: a directory that the run's look at the name listed a moment
// ago and found without temporary files: none of a killed run can be due for
// removal there yet, so it is not listed again for them.
NativeHandle createTemporary(const std::string& nativePath, std::string& madePath,
                             std::string_view fixedName = {},
                             const std::optional<std::string>& listedClean = std::nullopt);
// Flushes the file's data to the disk.
bool syncFile(NativeHandle handle);
// Puts the names in the directory of `nativePath` on the disk: through
// `directoryHandle` when the caller holds the directory open, else through a
// handle of its own. A directory that may be written but not read is synced
// with its whole file system (by way of `fileHandle`, a file on it). A file
// system that cannot sync a directory at all (some shared folders of virtual
// machines) leaves nothing more to do there: that counts as done.
bool syncDirectoryOf(const std::string& nativePath, NativeHandle fileHandle = kInvalidHandle,
                     NativeHandle directoryHandle = kInvalidHandle);
// Moves `fromNative` over `toNative` in one step (it must be in the same
// directory); no sync.
bool replaceFile(const std::string& fromNative, const std::string& toNative);

// The two commits of a file written beside its name. Each puts the file's
// data on the disk before it takes the name, and the name on the disk before
// it returns, so that a power cut can never keep the name without the data,
// nor whatever the caller does next without the name.
enum class LinkResult { Linked, Exists, Failed };
// Gives the file at `fromNative` (open as `handle`) the name `toNative` too,
// only when nothing has that name yet. Failed leaves no new name behind.
LinkResult publishNew(NativeHandle handle, const std::string& fromNative,
                      const std::string& toNative);
enum class ReplaceResult {
    Replaced,
    Failed,      // nothing changed: the old file keeps the name
    NotDurable,  // the name is the new file's, but its directory could not be synced
};
// Moves the file at `fromNative` (open as `handle`) over `toNative`.
// `dataSynced`: the caller synced the file since its last write.
ReplaceResult replaceDurably(NativeHandle handle, const std::string& fromNative,
                             const std::string& toNative,
                             NativeHandle directoryHandle = kInvalidHandle,
                             bool dataSynced = false);
// Whether a rename can give `toNative` to another file: false for a
// directory there, a file that may not be changed (immutable or append-only)
// or one that a sticky directory keeps for another user.
bool canBeReplaced(const std::string& toNative);

// Whether a file can be moved over one that another handle, this run's own
// included, holds open. Where it cannot, a writer that replaces a shared file
// takes its turns by a lock of the host instead of the file's own lock, so
// that no waiting run holds the file open.
bool openFilesCanBeReplaced();
bool deleteNative(const std::string& path);
// The paths of the names in the native directory that differ from `name`
// only in ASCII case: under DOS rules the same name. Empty when the directory
// cannot be read.
std::vector<std::string> caseVariants(const std::string& nativeDirectory, std::string_view name);
// The handle still names the file that `name` now stands for.
bool handleIsFile(const NameResolver& names, NativeHandle handle, std::string_view name);

// An advisory lock on the handle's file for as long as the handle is open;
// waits a few seconds at most, and less when a signal asks the run to stop.
bool lockHandle(NativeHandle handle);
enum class LockResult { Locked, Held, Unsupported };
// A handle that stands for the directory `name`: lockFor on it takes a turn
// in the directory, syncDirectoryOf syncs the directory through it. Nothing
// is read or written through it. kInvalidHandle when the directory cannot be
// opened (it may not be read, say).
NativeHandle openDirectory(const NameResolver& names, std::string_view name);
// A lock file on this host that stands for `what` of the directory `name`
// where the directory or its file cannot carry a lock (its file system has
// none, or it may not be read): runs on this host that fall back to it take
// turns by it. Named after what tells the directory apart on this host and
// after `what`, in a place every run of the host finds whatever its
// environment. kInvalidHandle on failure.
NativeHandle openHostLock(const NameResolver& names, std::string_view name, std::string_view what);

// New position from the start, or -1.
std::int64_t seekFile(NativeHandle handle, std::int64_t offset, SeekFrom from);
// Reads until `count` bytes, the end of the file or an error.
ReadResult readFile(NativeHandle handle, char* buffer, std::size_t count);
std::string readBytes(NativeHandle handle, std::size_t count);
// `count` bytes from `offset` on, the handle's position unchanged; fewer at
// the end of the file or on an error.
std::string readAt(NativeHandle handle, std::uint64_t offset, std::size_t count);
std::size_t writeFile(NativeHandle handle, std::string_view bytes);
std::optional<std::uint64_t> handleSize(NativeHandle handle);
bool truncateFile(NativeHandle handle, std::uint64_t length);
void closeFile(NativeHandle handle);
bool deleteFile(const NameResolver& names, std::string_view name);
// Copies the permission bits of `fromHandle`'s file to `toHandle`'s.
void copyPermissions(NativeHandle fromHandle, NativeHandle toHandle);
// Gives `handle`'s file the permissions of the file at `nativePath`, or where
// there is none there, those that let everyone read it.
void copyPermissionsOf(const std::string& nativePath, NativeHandle handle);
bool renameFile(const NameResolver& names, std::string_view from, std::string_view to);

// The limits a run's reads, writes and locks keep to. A run carries one, as
// it carries its clock; only tests change it, to stand for a file cut short
// while it is read or written, or a lock held by another process.
struct FileIo {
    std::size_t maxBytesPerRead = std::numeric_limits<std::size_t>::max();
    std::size_t maxBytesPerWrite = std::numeric_limits<std::size_t>::max();
    double lockWaitSeconds = 5;
};

// The calls of a run: as above, within the run's limits.
bool lockHandle(const FileIo& io, NativeHandle handle);
// As lockHandle, telling a lock held elsewhere from a file system without locks.
LockResult lockFor(const FileIo& io, NativeHandle handle);
ReadResult readFile(const FileIo& io, NativeHandle handle, char* buffer, std::size_t count);
std::string readBytes(const FileIo& io, NativeHandle handle, std::size_t count);
std::size_t writeFile(const FileIo& io, NativeHandle handle, std::string_view bytes);
// Writes the parts one after the other as one block, in as few calls as
// the system allows. Bytes moved, within the run's limit.
std::size_t writeGathered(const FileIo& io, NativeHandle handle,
                          std::initializer_list<std::string_view> parts);

}  // namespace platform
