// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/key_input.h"

#include <cstdlib>

namespace platform {

KeyInputRead readWaitingInput(int fd, unsigned char* bytes, std::size_t room) {
    std::abort();
}

void waitForInput(int fd, double seconds) {
    std::abort();
}

}  // namespace platform
