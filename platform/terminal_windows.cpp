// The Windows console: its virtual-terminal mode, in which the renderer's
// escape sequences draw as they do on a POSIX terminal; raw input, so that
// Ctrl+C and Alt+C arrive as keys; and the control events (Ctrl+C from a
// console whose input is not the run's, Ctrl+Break, closing the window),
// which come on a thread of their own and put the abort key into the buffer.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/output.h"
#include "platform/process.h"
#include "platform/signals_windows.h"
#include "platform/terminal.h"
#include "platform/terminal_undos.h"

namespace platform {
namespace {

// Everything here may run on the control handler's thread or in the error
// trap: static storage only.

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kResetColours[] = "\x1b[0m";
constexpr char kClearScreen[] = "\x1b[0m\x1b[H\x1b[2J";
// Closing the window leaves this long for the run to end by itself.
constexpr DWORD kCloseWaitMs = 3000;

TerminalUndos undos;

DWORD savedInputMode = 0;
DWORD savedOutputMode = 0;
std::atomic<bool> terminalHeld{false};

std::atomic<long> signalsReceived{0};
long signalsTaken = 0;
HANDLE signalEvent = nullptr;

std::optional<TerminalSize> lastSize;

HANDLE inputHandle() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}
HANDLE outputHandle() {
    return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

bool consoleMode(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

std::optional<std::string> variable(const std::string& name) {
    return systemEnvironment().get(name);
}

template <std::size_t N>
void writeText(const char (&text)[N]) {
    sendToStandardOutputFromHandler(text, N - 1);
}

void restoreInputMode() {
    ::SetConsoleMode(inputHandle(), savedInputMode);
}
void restoreOutputMode() {
    ::SetConsoleMode(outputHandle(), savedOutputMode);
}
void showCursor() {
    writeText(kShowCursor);
}
void resetColours() {
    writeText(kResetColours);
}

// Ctrl+C arrives as the key 3 and Enter as 13, one key at a time, unechoed.
void enterRawInput() {
    const HANDLE input = inputHandle();
    if (!consoleMode(input, savedInputMode)) return;
    DWORD raw = savedInputMode;
    raw &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                               ENABLE_MOUSE_INPUT);
    undos.push(restoreInputMode);
    ::SetConsoleMode(input, raw);
}

// The escape sequences are understood only in this mode.
bool enterVirtualTerminal() {
    const HANDLE output = outputHandle();
    if (!consoleMode(output, savedOutputMode)) return false;
    undos.push(restoreOutputMode);
    return ::SetConsoleMode(output, savedOutputMode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Asked without leaving the mode changed: whether this console can draw.
bool virtualTerminalAvailable() {
    const HANDLE output = outputHandle();
    DWORD mode = 0;
    if (!consoleMode(output, mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    if (::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
    ::SetConsoleMode(output, mode);
    return true;
}

void noteSignal() {
    signalsReceived.fetch_add(1);
    if (signalEvent != nullptr) ::SetEvent(signalEvent);
}

BOOL WINAPI onControlEvent(DWORD event) {
    return windows::answerControlEvent(event) ? TRUE : FALSE;
}

}  // namespace

namespace windows {

void* signalArrivedEvent() {
    return signalEvent;
}

bool answerControlEvent(unsigned long event) {
    noteSignal();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return true;
    // The process ends when this returns: the run gets a moment to end at
    // its next status line, and the console is put back here if it did not.
    ::Sleep(kCloseWaitMs);
    restoreTerminal();
    return false;
}

}  // namespace windows

void writeToStandardOutput(std::string_view bytes) {
    sendToStandardOutput(bytes);
}

bool stdoutIsTerminal() {
    DWORD mode = 0;
    return consoleMode(outputHandle(), mode);
}
bool stdinIsTerminal() {
    DWORD mode = 0;
    return consoleMode(inputHandle(), mode);
}

void enterTerminalMode() {
    if (undos.any()) return;
    static const bool atExitHooked = std::atexit([] { restoreTerminal(); }) == 0;
    (void)atExitHooked;
    prepareStandardOutput();
    terminalHeld.store(true);
    enterRawInput();
    enterVirtualTerminal();
    undos.push(showCursor);
    writeText(kHideCursor);
    undos.push(resetColours);
    writeText(kClearScreen);
}

void restoreTerminal() {
    undos.takeBack([] { return terminalHeld.load(); });
    terminalHeld.store(false);
}

// No job control: the run never gives the console up before its end.
bool terminalSuspended() {
    return false;
}
bool takeResume() {
    return false;
}

void installSignalKeys() {
    if (signalEvent == nullptr) signalEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

bool signalKeyPending() {
    return signalsTaken != signalsReceived.load();
}

bool takeSignalKey() {
    if (signalsTaken == signalsReceived.load()) return false;
    ++signalsTaken;
    if (signalsTaken == signalsReceived.load() && signalEvent != nullptr) {
        ::ResetEvent(signalEvent);
        // One that came between the look and the reset keeps its event.
        if (signalsTaken != signalsReceived.load()) ::SetEvent(signalEvent);
    }
    return true;
}

// A write to a pipe whose reader went away just fails on Windows.
void ignoreBrokenPipe() {}

// Not a terminal family of its own: the console is asked directly.
bool systemDescribesTerminal(std::string_view) {
    return false;
}

std::optional<TerminalSize> terminalSize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(outputHandle(), &info) == 0) return std::nullopt;
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (cols <= 0 || rows <= 0) return std::nullopt;
    return TerminalSize{cols, rows};
}

bool noColorWanted() {
    const std::optional<std::string> value = variable("NO_COLOR");
    return value && !value->empty();
}

// A console that takes escape sequences; TERM=dumb still asks for plain lines.
bool terminalCanDraw() {
    if (!stdoutIsTerminal()) return false;
    const std::optional<std::string> term = variable("TERM");
    if (term && *term == "dumb") return false;
    return virtualTerminalAvailable() && screenFits(terminalSize());
}

// The console sends no signal on a resize: the size is compared at each look.
void installResizeSignal() {
    lastSize = terminalSize();
}

bool takeResize() {
    const std::optional<TerminalSize> size = terminalSize();
    const bool changed = size.has_value() != lastSize.has_value() ||
                         (size && (size->cols != lastSize->cols || size->rows != lastSize->rows));
    lastSize = size;
    return changed;
}

}  // namespace platform
