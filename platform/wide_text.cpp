/*
 * Converts text both ways between code page 437 and UTF-16 with cp437CodePoint as the only table:
 * one direction looks a byte up, the other searches the table for the glyph.
 */
#include "platform/wide_text.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace platform {
namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The glyphs above ASCII and the PC's pictures of the control bytes, each
// with its byte; ASCII itself never gets here.
char byteOfGlyph(char16_t unit) {
    for (unsigned byte = 1; byte < 256; ++byte) {
        // Only 0x20 to 0x7E are skipped, so 0x7F is still tried. If two bytes shared a glyph, the
        // lower one would win.
        if (byte >= 0x20 && byte < 0x7F) continue;
        if (cp437CodePoint(static_cast<std::uint8_t>(byte)) == unit) return static_cast<char>(byte);
    }
    return '?';
}

}  // namespace

std::string cp437FromUtf16(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
        } else if (isHighSurrogate(unit)) {
            // Stepping over the low half makes the pair D83D DE00 a single '?'. A high surrogate
            // without its partner also gives '?', and the unit after it is then read by itself.
            if (i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
            bytes += '?';
        } else {
            bytes += byteOfGlyph(unit);
        }
    }
    return bytes;
}

std::u16string utf16FromCp437(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        units +=
            byte < 0x80 ? static_cast<char16_t>(byte) : static_cast<char16_t>(cp437CodePoint(byte));
    }
    return units;
}

}  // namespace platform
