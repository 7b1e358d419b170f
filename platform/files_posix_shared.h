#pragma once
// What the POSIX file sources share: repeated calls.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::posix {

// A call cut short by a signal is repeated, unless the signal asks the run to stop.
bool retryAfter(long result);
int openRetrying(const std::string& path, int flags, mode_t mode = 0);
// As much of `bytes` as `fd` takes, a write cut short by a signal repeated;
// with `stopOnSignalKey` not when the signal asks the run to stop. Fit for a
// signal handler.
std::size_t writeRepeating(int fd, std::string_view bytes, bool stopOnSignalKey);

}  // namespace platform::posix
