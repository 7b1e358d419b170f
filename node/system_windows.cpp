/*
 * Converts names between UTF-16, UTF-8 and code page 437, and turns system error codes into
 * one-line texts. Incoming bytes are tried as UTF-8 first and read as code page 437 only if that
 * fails. The Windows conversions run twice, first for the length and then to fill a string of that
 * size.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "node/system_windows.h"

#include <windows.h>

#include <array>

#include "platform/cp437.h"

namespace node::windows {
namespace {

// Returns an empty string for empty input and for a failed conversion alike; isUtf8 relies on the
// second and so has to test for empty text itself.
std::wstring fromCodePage(unsigned codePage, std::string_view text, DWORD flags) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
    return wide;
}

bool isUtf8(std::string_view text) {
    return text.empty() || !fromCodePage(CP_UTF8, text, MB_ERR_INVALID_CHARS).empty();
}

}  // namespace

std::wstring wideOf(std::string_view text) {
    if (isUtf8(text)) return fromCodePage(CP_UTF8, text, 0);
    // Control bytes stay themselves: a name holds no pictures.
    std::wstring wide;
    // One invalid sequence sends the whole text here: a lone byte 0x82 becomes é. The cast to an
    // unsigned byte matters, since a signed char of 0x82 is negative and would pass as below 0x80.
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        wide += byte < 0x80 ? static_cast<wchar_t>(byte)
                            : static_cast<wchar_t>(platform::cp437CodePoint(byte));
    }
    return wide;
}

std::string cp437Of(std::wstring_view wide) {
    static const std::array<wchar_t, 128> high = [] {
        std::array<wchar_t, 128> glyphs{};
        for (int byte = 0x80; byte <= 0xFF; ++byte)
            glyphs[byte - 0x80] =
                static_cast<wchar_t>(platform::cp437CodePoint(static_cast<std::uint8_t>(byte)));
        return glyphs;
    }();
    std::string text;
    for (const wchar_t c : wide) {
        if (c < 0x80) {
            text += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < high.size(); ++i) {
            if (high[i] == c) byte = static_cast<char>(0x80 + i);
        }
        text += byte;
    }
    return text;
}

std::string utf8Of(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::string errorText(unsigned long code) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it is copied first and then released with LocalFree.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end in a full stop and a line end: "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer message.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) return "error " + std::to_string(code);
    return utf8Of(wide);
}

}  // namespace node::windows
