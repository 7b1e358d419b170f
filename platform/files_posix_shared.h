#pragma once
// What the POSIX file sources share: repeated calls.

#include <sys/types.h>

#include <string>

namespace platform::posix {

// A call cut short by a signal is repeated, unless the signal asks the run to stop.
bool retryAfter(long result);
int openRetrying(const std::string& path, int flags, mode_t mode = 0);

}  // namespace platform::posix
