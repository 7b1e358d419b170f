// Keys from the console's input records, bytes from a pipe or a file. A
// console's Alt+key comes as ESC and the key, as a terminal sends it, so the
// one decoder makes Alt+C of both.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/key_input.h"
#include "platform/signals_windows.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

constexpr std::size_t kMaxRecords = 64;

HANDLE handleOf(int fd) {
    if (fd == 0) return ::GetStdHandle(STD_INPUT_HANDLE);
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// The bytes of one key press: none for a key without a character.
std::size_t bytesOfKey(const KEY_EVENT_RECORD& key, unsigned char* out) {
    if (key.bKeyDown == 0) return 0;
    const wchar_t unit = key.uChar.UnicodeChar;
    const DWORD state = key.dwControlKeyState;
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    // AltGr is Ctrl+Alt and types a character of its own.
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    if (alt && !ctrl && key.wVirtualKeyCode == 'C') {
        out[0] = 0x1B;
        out[1] = 'c';
        return 2;
    }
    // The second half of a pair follows its first, which already gave '?'.
    if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return 0;
    const std::string byte = cp437FromUtf16(std::u16string(1, static_cast<char16_t>(unit)));
    std::size_t n = 0;
    if (alt && !ctrl) out[n++] = 0x1B;
    out[n++] = static_cast<unsigned char>(byte[0]);
    return n;
}

KeyInputRead readConsole(HANDLE input, unsigned char* bytes, std::size_t room) {
    std::size_t count = 0;
    // Each record gives two bytes at most, so a whole read always fits.
    while (room - count >= 2) {
        DWORD waiting = 0;
        if (::GetNumberOfConsoleInputEvents(input, &waiting) == 0) return {count, count == 0};
        if (waiting == 0) break;
        INPUT_RECORD records[kMaxRecords];
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>({waiting, kMaxRecords, (room - count) / 2}));
        DWORD got = 0;
        if (::ReadConsoleInputW(input, records, want, &got) == 0) return {count, count == 0};
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT) continue;
            count += bytesOfKey(records[i].Event.KeyEvent, bytes + count);
        }
        if (got == 0) break;
    }
    return {count, false};
}

KeyInputRead readPipe(HANDLE input, unsigned char* bytes, std::size_t room) {
    DWORD available = 0;
    if (::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0) return {0, true};
    if (available == 0) return {};
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, room));
    if (::ReadFile(input, bytes, want, &got, nullptr) == 0 || got == 0) return {0, true};
    return {got, false};
}

}  // namespace

KeyInputRead readWaitingInput(int fd, unsigned char* bytes, std::size_t room) {
    const HANDLE input = handleOf(fd);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {0, true};
    if (isConsole(input)) return readConsole(input, bytes, room);
    const DWORD type = ::GetFileType(input);
    if (type == FILE_TYPE_PIPE) return readPipe(input, bytes, room);
    // NUL has nothing; a device that may block the read (a serial port) is
    // taken as one that gives nothing either.
    if (type != FILE_TYPE_DISK) return {0, true};
    // A file has all its bytes waiting: read until its end.
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 16));
    if (::ReadFile(input, bytes, want, &got, nullptr) == 0 || got == 0) return {0, true};
    return {got, false};
}

void waitForInput(int fd, double seconds) {
    const HANDLE input = handleOf(fd);
    const DWORD ms = static_cast<DWORD>(std::max(seconds, 0.0) * 1000) + 1;
    const HANDLE signal = static_cast<HANDLE>(windows::signalArrivedEvent());
    if (input != nullptr && input != INVALID_HANDLE_VALUE && isConsole(input)) {
        const HANDLE events[2] = {input, signal};
        ::WaitForMultipleObjects(signal != nullptr ? 2 : 1, events, FALSE, ms);
        return;
    }
    // A pipe cannot be waited for: the slice passes unless a control event ends it.
    if (input != nullptr && input != INVALID_HANDLE_VALUE &&
        ::GetFileType(input) == FILE_TYPE_PIPE) {
        if (signal != nullptr)
            ::WaitForSingleObject(signal, ms);
        else
            ::Sleep(ms);
    }
}

}  // namespace platform
