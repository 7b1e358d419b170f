/*
 * Checks that numbers become decimal text, that a number too wide for its field becomes a row of
 * asterisks, and that appending to a string keeps what stands before, up to both ends of the
 * 64-bit range.
 */
#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(DecimalText, DigitsThatFitElseAsterisks) {
    struct Case {
        std::int64_t number;
        int width;
        const char* expected;
    };
    // The minus sign takes a place: -5 fits a width of 2, -50 needs 3. Short numbers are not
    // padded.
    const Case cases[] = {
        {0, 3, "0"},
        {7, 1, "7"},
        {42, 7, "42"},
        {1234567, 7, "1234567"},
        {12345678, 7, "*******"},
        {-5, 2, "-5"},
        {-50, 2, "**"},
        {100, 3, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        char buffer[16] = {};
        char* end = platform::appendNumber(buffer, c.number, c.width);
        EXPECT_EQ(std::string(buffer, end), c.expected);
    }
}

TEST(DecimalText, AppendedToATextWhole) {
    std::string text = "\x1b[";
    platform::appendNumber(text, 25);
    text += ';';
    platform::appendNumber(text, std::numeric_limits<std::int64_t>::min());
    text += ';';
    platform::appendNumber(text, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(text, "\x1b[25;-9223372036854775808;9223372036854775807");
}

}  // namespace
