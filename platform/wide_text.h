#pragma once
// Text between the program's code page 437 bytes and the UTF-16 of a
// system whose own calls take and give UTF-16 (names, the command line,
// the environment).

#include <string>
#include <string_view>

namespace platform {

// ASCII stays as it is; every other character becomes the byte whose glyph
// it is, or '?' where code page 437 has none (one '?' for a surrogate pair).
std::string cp437FromUtf16(std::u16string_view text);
// The reverse: ASCII as it is, bytes 0x80-0xFF as their glyphs.
std::u16string utf16FromCp437(std::string_view text);

}  // namespace platform
