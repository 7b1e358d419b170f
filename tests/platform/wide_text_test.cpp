/*
 * Checks the conversion between UTF-16 and code page 437 in both directions, first with chosen
 * texts and then with all 256 byte values.
 */
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/cp437.h"

namespace {

using platform::cp437FromUtf16;
using platform::utf16FromCp437;

TEST(WideText, Utf16BecomesCodePage437OrAQuestionMark) {
    struct Row {
        const char* what;
        std::u16string utf16;
        std::string cp437;
    };
    // Characters without a form in the code page become one question mark each. A surrogate pair
    // counts as one character, so it gives a single mark, and so does a lone half.
    const Row rows[] = {
        {"ASCII as it is", u"/TEXT1:Mr. X", "/TEXT1:Mr. X"},
        {"control bytes as they are", std::u16string(u"a\u0001\u001F\u007Fb"),
         "a\x01\x1F\x7F"
         "b"},
        {"umlauts", u"M\u00FCller \u00C4\u00D6\u00DC\u00DF", "M\x81ller \x8E\x99\x9A\xE1"},
        {"frame and block glyphs", u"\u2554\u2550\u2557\u2588", "\xC9\xCD\xBB\xDB"},
        {"the pictures of the control bytes", u"\u263A\u2302", "\x01\x7F"},
        {"no form in the code page", u"\u20AC\u00E3x", "??x"},
        {"a surrogate pair is one character", u"a\U0001F600b", "a?b"},
        {"a lone surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00),
         "a?b?"},
        {"empty", u"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(cp437FromUtf16(row.utf16), row.cp437);
    }
}

TEST(WideText, EveryByteAboveAsciiGoesThereAndBack) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        const std::u16string units = utf16FromCp437(one);
        ASSERT_EQ(units.size(), 1u);
        // Bytes below 0x80, control bytes included, widen to the same number. Byte 0x01 therefore
        // gives U+0001, although U+263A also turns into 0x01 on the way back.
        if (byte < 0x80) {
            EXPECT_EQ(units[0], static_cast<char16_t>(byte));
        } else {
            EXPECT_EQ(units[0], platform::cp437CodePoint(static_cast<std::uint8_t>(byte)));
        }
        EXPECT_EQ(cp437FromUtf16(units), one);
    }
}

}  // namespace
