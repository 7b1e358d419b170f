// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/terminal.h"

#include <cstdlib>

namespace platform {

std::optional<TerminalSize> terminalSize() {
    std::abort();
}

bool systemDescribesTerminal(std::string_view term) {
    std::abort();
}

bool noColorWanted() {
    std::abort();
}

bool terminalCanDraw() {
    std::abort();
}

void installResizeSignal() {
    std::abort();
}

bool takeResize() {
    std::abort();
}

bool stdoutIsTerminal() {
    std::abort();
}

bool stdinIsTerminal() {
    std::abort();
}

void writeToStandardOutput(std::string_view bytes) {
    std::abort();
}

void enterTerminalMode() {
    std::abort();
}

void restoreTerminal() {
    std::abort();
}

bool takeResume() {
    std::abort();
}

bool terminalSuspended() {
    std::abort();
}

void installSignalKeys() {
    std::abort();
}

bool takeSignalKey() {
    std::abort();
}

bool signalKeyPending() {
    std::abort();
}

void ignoreBrokenPipe() {
    std::abort();
}

}  // namespace platform
