// Texts between code page 437 and UTF-16, and the device names, for the
// Windows file sources.

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/files_windows_shared.h"

namespace platform::windows {
namespace {

// Control bytes stay control characters: in a path they are only ever the
// system's to refuse, never a glyph.
wchar_t wideOfByte(unsigned char byte) {
    if (byte < 0x80) return static_cast<wchar_t>(byte);
    return static_cast<wchar_t>(cp437CodePoint(byte));
}

// The inverse of wideOfByte for the upper half, built on the first call and only read afterwards.
// Bytes below 0x80 are left out because cp437Of passes them through itself.
const std::unordered_map<wchar_t, char>& bytesOfGlyphs() {
    static const std::unordered_map<wchar_t, char> table = [] {
        std::unordered_map<wchar_t, char> glyphs;
        for (unsigned byte = 0x80; byte < 0x100; ++byte) {
            glyphs.emplace(wideOfByte(static_cast<unsigned char>(byte)), static_cast<char>(byte));
        }
        return glyphs;
    }();
    return table;
}

bool endsWithDigitOneToNine(std::string_view base, std::string_view prefix) {
    // The length is checked first, so back() is never asked of an empty view. "COM1" matches the
    // prefix "COM"; "COM0" and "COM10" do not.
    return base.size() == prefix.size() + 1 &&
           equalsFolded(base.substr(0, prefix.size()), prefix) && base.back() >= '1' &&
           base.back() <= '9';
}

}  // namespace

std::wstring wideOf(std::string_view cp437) {
    std::wstring wide;
    wide.reserve(cp437.size());
    for (const char c : cp437) wide += wideOfByte(static_cast<unsigned char>(c));
    return wide;
}

std::string cp437Of(std::wstring_view wide) {
    const auto& glyphs = bytesOfGlyphs();
    std::string bytes;
    bytes.reserve(wide.size());
    for (const wchar_t c : wide) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        const auto found = glyphs.find(c);
        // A character without a place in the code page becomes '?', so such a name cannot be
        // turned back into the original.
        bytes += found == glyphs.end() ? '?' : found->second;
    }
    return bytes;
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length =
        FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) {
        // The English text may not be installed; language 0 lets the system choose one it has.
        length =
            FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    }
    std::string words;
    if (length != 0 && text != nullptr) words = cp437Of(std::wstring_view(text, length));
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer message.
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    if (words.empty()) words = "error " + std::to_string(code);
    return words;
}

std::optional<std::wstring> environmentVariable(const std::wstring& name) {
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty variable also gives length 0. Without this reset, an error left by an earlier
        // call could make it look absent.
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        // On success the length leaves out the terminator; when the buffer is too small it
        // includes it. A value of 300 characters first gives 301, the buffer grows to 301, and the
        // second call gives 300.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        // Goes round again rather than trusting one retry, as the variable may have grown in the
        // meantime.
        value.resize(length);
    }
}

bool namesDevice(std::string_view path) {
    // Only the last component counts, with a drive's colon as a separator too: "C:\DIR\com1.txt"
    // leaves "com1.txt", then "com1", which is a device.
    const std::size_t slash = path.find_last_of("\\/:");
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "NUL.TXT" and "NUL .TXT" are NUL too.
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const std::string_view device : {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"}) {
        if (equalsFolded(base, device)) return true;
    }
    return endsWithDigitOneToNine(base, "COM") || endsWithDigitOneToNine(base, "LPT");
}

std::optional<FileIdentity> identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    // The two halves of the index form one 64-bit number: high 1 and low 2 give 0x100000002. An
    // index is unique only within its volume, so the serial number belongs to the identity.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// One registry for the whole process, made on first use. Hold its lock while touching the notes,
// as closeFile does.
HandleRegistry& handleRegistry() {
    static HandleRegistry registry;
    return registry;
}

void useBinaryStandardStreams() {
    // _O_BINARY of the C runtime, whose <fcntl.h> holds POSIX's names.
    constexpr int kBinaryMode = 0x8000;
    // In text mode the runtime would write "\n" as "\r\n" and take Ctrl-Z as the end of input.
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), kBinaryMode);
}

}  // namespace platform::windows
