#pragma once
// What the POSIX file sources share: repeated calls.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::posix {

// A call cut short by a signal is repeated, unless the signal asks the run to stop.
bool retryAfter(long result);
int openRetrying(const std::string& path, int flags, mode_t mode = 0);
// Opens the DOS name under its spelling as written where it opens there,
// else under the spelling the lookup finds; -1 on failure.
int openByName(const NameResolver& names, std::string_view name, int flags);
// As much of `bytes` as `fd` takes, a write cut short by a signal repeated;
// with `stopOnSignalKey` not when the signal asks the run to stop. Fit for a
// signal handler.
std::size_t writeRepeating(int fd, std::string_view bytes, bool stopOnSignalKey);

// A name of the kind createTemporary picks for a file of its own (RDXppppp.Tnn).
bool isTemporaryName(std::string_view name);

inline int descriptor(NativeHandle handle) {
    return static_cast<int>(handle.value);
}
// Any failed open's descriptor stands for no file.
inline NativeHandle handleOf(int fd) {
    return fd < 0 ? kInvalidHandle : NativeHandle{fd};
}

}  // namespace platform::posix
