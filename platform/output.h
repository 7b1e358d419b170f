#pragma once
// Output to a reader that may stop taking it: standard output (a pipe nobody
// reads, a terminal stopped with Ctrl+S) and a log of /F that is a terminal
// or a FIFO. A write waits for such a reader a few seconds at most, and not
// at all once a signal or the abort key stops the run, so that no status line
// holds the run (and the turn it may hold) for longer.

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace platform {

// How long one write waits for a reader that takes nothing.
inline constexpr double kOutputWaitSeconds = 2;

// Writes `bytes` to `handle` within the run's limits, waiting for the reader
// as said above. Bytes moved; fewer than asked when the reader did not take
// them in time, the run is stopping or the write failed.
std::size_t writeWithin(const FileIo& io, NativeHandle handle, std::string_view bytes);

// From now on no write waits: the run is ending.
void stopOutputWaits();
// Tests only: another wait than kOutputWaitSeconds.
void setOutputWaitSeconds(double seconds);

// Standard output through a descriptor of its own that never blocks, where
// the system gives one (a terminal, a pipe or a FIFO). Done at the first
// write; the screen's setup asks for it earlier, outside any signal handler.
void prepareStandardOutput();
// Sends bytes to standard output, as writeWithin does. After a write cut
// short nothing more goes there during the run: a reader that stopped does
// not cost every later line the wait again. False unless all were sent.
bool sendToStandardOutput(std::string_view bytes);
// The same from a signal handler: no allocation, no lock.
void sendToStandardOutputFromHandler(const char* bytes, std::size_t count);

}  // namespace platform
