/*
 * Checks how bytes of code page 437 become Unicode: known glyphs from a table, then all 256 bytes
 * for printable and distinct results, then whole lines. A small UTF-8 decoder of the tests' own
 * holds cp437Utf8 against cp437CodePoint, so the two cannot drift apart. The random lines are
 * compared with the joined results of cp437Utf8 and so rely on the tests before them.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

using platform::cp437CodePoint;
using platform::cp437ToUtf8Line;
using platform::cp437Utf8;

// Decodes one UTF-8 sequence of one to three bytes; nullopt when malformed.
std::optional<char32_t> decodeUtf8(std::string_view s) {
    // The index is not checked here, so each condition below tests the size before it calls this.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
        // 0xC3 0xBC gives 0xC0 | 0x3C = 0xFC. A result below 0x80 would have fitted one byte, so
        // that overlong form is refused.
        const char32_t cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        return cp >= 0x80 ? std::optional<char32_t>(cp) : std::nullopt;
    }
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
        // 0xE2 0x94 0x82 gives 0x2000 | 0x500 | 0x02 = 0x2502. Anything below 0x800 belongs in a
        // shorter form.
        const char32_t cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        return cp >= 0x800 ? std::optional<char32_t>(cp) : std::nullopt;
    }
    return std::nullopt;
}

TEST(Cp437, GlyphsOfFramesLettersAndPictures) {
    struct Row {
        unsigned byte;
        char32_t codePoint;
        const char* utf8;
    };
    const Row rows[] = {
        {0xB3, U'\u2502', "│"}, {0xCD, U'\u2550', "═"}, {0xDB, U'\u2588', "█"},
        {0xB1, U'\u2592', "▒"}, {0x81, U'\u00FC', "ü"}, {0xE1, U'\u00DF', "ß"},
        {0xD5, U'\u2552', "╒"}, {0xB8, U'\u2555', "╕"}, {0xBE, U'\u255B', "╛"},
        {0xD4, U'\u2558', "╘"}, {0xDA, U'\u250C', "┌"}, {0xC4, U'\u2500', "─"},
        {0xBF, U'\u2510', "┐"}, {0xD9, U'\u2518', "┘"}, {0xC0, U'\u2514', "└"},
        {0xB5, U'\u2561', "╡"}, {0xC6, U'\u255E', "╞"}, {0xB0, U'\u2591', "░"},
        {0x01, U'\u263A', "☺"}, {0x03, U'\u2665', "♥"}, {0x0A, U'\u25D9', "◙"},
        {0x0D, U'\u266A', "♪"}, {0x1B, U'\u2190', "←"}, {0x1F, U'\u25BC', "▼"},
        {0x7F, U'\u2302', "⌂"}, {0x9E, U'\u20A7', "₧"}, {0x9F, U'\u0192', "ƒ"},
        {0xE0, U'\u03B1', "α"}, {0xFE, U'\u25A0', "■"}, {0xFF, U'\u00A0', "\u00A0"},
        {0x00, U' ', " "},      {0x20, U' ', " "},      {0x41, U'A', "A"},
        {0x7E, U'~', "~"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << row.byte);
        EXPECT_EQ(cp437CodePoint(static_cast<std::uint8_t>(row.byte)), row.codePoint);
        EXPECT_EQ(cp437Utf8(static_cast<std::uint8_t>(row.byte)), row.utf8);
    }
}

TEST(Cp437, EveryByteIsOneDistinctPrintableGlyphInValidUtf8) {
    std::set<char32_t> seen;
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        const char32_t cp = cp437CodePoint(static_cast<std::uint8_t>(byte));
        // 0xA0 is just outside the refused range, because byte 0xFF maps to the no-break space.
        EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "control character";
        EXPECT_EQ(decodeUtf8(cp437Utf8(static_cast<std::uint8_t>(byte))), cp);
        // The empty cell 0x00 shares the blank with 0x20; all others differ.
        if (byte != 0x00) {
            EXPECT_TRUE(seen.insert(cp).second) << "glyph given twice";
        }
    }
}

TEST(Cp437, LineForPlainOutputKeepsControlBytesAsGlyphs) {
    EXPECT_EQ(cp437ToUtf8Line(""), "");
    EXPECT_EQ(cp437ToUtf8Line("+ Relaydex active"), "+ Relaydex active");
    EXPECT_EQ(cp437ToUtf8Line("M\x81ller, K\x94ln \xE1"), "Müller, Köln ß");
    // A line from caller data stays one line and carries no escape sequence.
    constexpr char kControls[] = "a\r\nb\tc\x1b[2J\x7F\0d";
    // The size leaves out the literal's closing zero but keeps the zero inside the text, where a
    // plain char pointer would stop. That inner zero comes out as a blank.
    EXPECT_EQ(cp437ToUtf8Line(std::string_view(kControls, sizeof kControls - 1)), "a♪◙b○c←[2J⌂ d");
}

// The line is the glyphs of its bytes one after the other, whatever bytes
// it holds and however long it is.
TEST(Cp437, LineIsTheGlyphsOfItsBytesOnRandomLines) {
    // The fixed seed gives the same lines on each run, so a failing line number can be found
    // again.
    std::mt19937 random(437);
    for (int i = 0; i < 300; ++i) {
        std::string line(static_cast<std::size_t>(random() % 200), '\0');
        for (char& c : line) c = static_cast<char>(random());
        std::string glyphs;
        // Where char is signed, bytes from 0x80 up are negative; the cast brings them back to 128
        // to 255.
        for (const char c : line) glyphs += cp437Utf8(static_cast<std::uint8_t>(c));
        ASSERT_EQ(cp437ToUtf8Line(line), glyphs) << "line " << i;
    }
}

}  // namespace
