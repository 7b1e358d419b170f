// The file calls of a run, kept within its FileIo limits; the steps
// themselves are the system's (files_native.h).

#include "platform/files.h"

#include <vector>

#include "platform/clock.h"
#include "platform/files_native.h"
#include "platform/terminal.h"

namespace platform {

namespace {

// Limits for the overloads that take no FileIo: byte counts are uncapped, but a lock wait still
// ends after the default 5 seconds.
const FileIo kUnlimited{};

}  // namespace

std::string nativeDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of(native::kPathSeparators);
    if (slash == std::string::npos) return ".";
    // Cutting at index 0 would leave an empty string, so the root separator itself is kept: "/x"
    // gives "/".
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

ReadResult readFile(const FileIo& io, NativeHandle handle, char* buffer, std::size_t count) {
    return readFile(handle, buffer, count > io.maxBytesPerRead ? io.maxBytesPerRead : count);
}

std::string readBytes(NativeHandle handle, std::size_t count) {
    return readBytes(kUnlimited, handle, count);
}

std::string readBytes(const FileIo& io, NativeHandle handle, std::size_t count) {
    std::string bytes(count, '\0');
    // Cut to what arrived, so a short read leaves no zero padding. The failed flag is dropped
    // here; readFile keeps it.
    bytes.resize(readFile(io, handle, bytes.data(), count).count);
    return bytes;
}

std::size_t writeFile(const FileIo& io, NativeHandle handle, std::string_view bytes) {
    return writeFile(handle, bytes.substr(0, io.maxBytesPerWrite));
}

std::size_t writeGathered(const FileIo& io, NativeHandle handle,
                          std::initializer_list<std::string_view> parts) {
    constexpr std::size_t kInPlace = 16;
    std::string_view inPlace[kInPlace];
    std::vector<std::string_view> more;
    std::string_view* kept = inPlace;
    // Sized by all parts, empty ones included, so `kept` cannot overflow; up to 16 need no
    // allocation.
    if (parts.size() > kInPlace) {
        more.resize(parts.size());
        kept = more.data();
    }
    std::size_t count = 0;
    std::size_t room = io.maxBytesPerWrite;
    for (std::string_view part : parts) {
        // The limit spans all parts together: with room for 10, parts of 6 and 8 bytes become 6
        // and 4, and later ones turn empty and are dropped.
        if (part.size() > room) part = part.substr(0, room);
        room -= part.size();
        if (!part.empty()) kept[count++] = part;
    }
    return native::writeParts(handle, kept, count);
}

bool lockHandle(NativeHandle handle) {
    return lockHandle(kUnlimited, handle);
}

bool lockHandle(const FileIo& io, NativeHandle handle) {
    return lockFor(io, handle) == LockResult::Locked;
}

LockResult lockFor(const FileIo& io, NativeHandle handle) {
    const double deadline = systemMonotonicSeconds() + io.lockWaitSeconds;
    for (;;) {
        switch (native::tryLock(handle)) {
            case native::LockAttempt::Locked:
                return LockResult::Locked;
            case native::LockAttempt::Unsupported:
                return LockResult::Unsupported;
            // An error is not retried; callers see it as a lock held elsewhere.
            case native::LockAttempt::Failed:
                return LockResult::Held;
            case native::LockAttempt::Busy:
                // Leaves only the switch; the loop goes on to the deadline check.
                break;
        }
        // Checked after the attempt, so a wait of 0 seconds still tries once.
        if (signalKeyPending() || systemMonotonicSeconds() >= deadline) return LockResult::Held;
        native::pauseBeforeNextTry();
    }
}

}  // namespace platform
