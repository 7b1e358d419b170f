/*
 * Checks that case folding touches the 26 ASCII letters and no other byte, and that name
 * comparison follows the same rule.
 */
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCase, OnlyTheLettersAToZFold) {
    // Checked while compiling, so both functions have to stay constexpr.
    static_assert(platform::upperAscii('a') == 'A' && platform::upperAscii('z') == 'Z');
    static_assert(platform::lowerAscii('A') == 'a' && platform::lowerAscii('Z') == 'z');
    // The first four are the direct neighbours of A, Z, a and z, where a range wrong by one would
    // show.
    for (const char c : {'@', '[', '`', '{', '0', '\\', ':', '\x81', '\x9a', '\xe1'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_EQ(platform::upperAscii(c), c);
        EXPECT_EQ(platform::lowerAscii(c), c);
    }
}

TEST(AsciiCase, NamesEqualFoldedOnlyWhenEveryByteAgrees) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"LASTCALL.DAT", "lastcall.dat", true},
        {"LastCall.Dat", "LASTCALL.DAT", true},
        {"", "", true},
        {"LASTCALL.DAT", "LASTCALL.DA", false},
        {"M\x81LLER", "M\x9aLLER", false},  // code page 437 letters keep their case
        {"A[", "a{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(platform::equalsFolded(c.a, c.b), c.equal);
        // Compared both ways round, so a shorter name is tried on either side.
        EXPECT_EQ(platform::equalsFolded(c.b, c.a), c.equal);
    }
}

}  // namespace
