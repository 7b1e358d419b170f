#pragma once
// What each system's file source gives the portable calls of files.cpp: the
// single steps, without the run's limits.

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace platform::native {

// The characters that separate the components of a native path.
extern const std::string_view kPathSeparators;

// Writes the parts one after the other, in as few calls as the system
// allows. Bytes moved; fewer than all on an error.
std::size_t writeParts(NativeHandle handle, const std::string_view* parts, std::size_t count);

enum class LockAttempt { Locked, Busy, Unsupported, Failed };
// One try at the handle's lock, without waiting.
LockAttempt tryLock(NativeHandle handle);
// The pause between two tries: 20 ms, cut short by a signal.
void pauseBeforeNextTry();

}  // namespace platform::native
