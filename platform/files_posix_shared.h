#pragma once
// What the POSIX file sources share: repeated calls and the size an open saw.

#include <sys/types.h>

#include <string>

namespace platform::posix {

// A call cut short by a signal is repeated, unless the signal asks the run to stop.
bool retryAfter(long result);
int openRetrying(const std::string& path, int flags, mode_t mode = 0);
// The size fstat saw when `handle` was just opened answers the size asked next
// of it; any write, truncation, lock wait or close forgets it.
void rememberOpenedSize(int handle, off_t size);
void forgetOpenedSize();

}  // namespace platform::posix
