#pragma once
// What the key buffer takes from the operating system: the bytes waiting on
// an input descriptor, and a wait for more (keyboard_posix.cpp on POSIX).

#include <cstddef>

namespace platform {

struct KeyInputRead {
    std::size_t count = 0;  // bytes read; 0 with `ended` false: nothing waiting now
    bool ended = false;     // no input can come any more
};

// Reads up to `room` bytes that are already waiting on `fd`, without waiting.
KeyInputRead readWaitingInput(int fd, unsigned char* bytes, std::size_t room);

// Returns when `fd` has input, a signal arrives or `seconds` have passed.
void waitForInput(int fd, double seconds);

}  // namespace platform
