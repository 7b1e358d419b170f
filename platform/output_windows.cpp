// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/output.h"

#include <cstdlib>

namespace platform {

std::size_t writeWithin(const FileIo& io, NativeHandle handle, std::string_view bytes) {
    std::abort();
}

void stopOutputWaits() {
    std::abort();
}

void setOutputWaitSeconds(double seconds) {
    std::abort();
}

void prepareStandardOutput() {
    std::abort();
}

bool sendToStandardOutput(std::string_view bytes) {
    std::abort();
}

void sendToStandardOutputFromHandler(const char* bytes, std::size_t count) {
    std::abort();
}

}  // namespace platform
