/*
 * Searches, trims, pads and converts byte strings for fixed-width fields and status lines. A blank
 * here is the space character alone, so tabs and zero bytes survive trimming. The trimming helpers
 * work on views into the caller's text, and the public functions copy the result into a string of
 * its own. No state is kept between calls.
 */
#include "codecs/text.h"

#include <charconv>
#include <limits>

#include "codecs/byte_cursor.h"
#include "platform/ascii_case.h"

namespace {

std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view withoutLeadingBlanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// A start of 1 or less searches from the first character. An empty search text matches where the
// search begins, even just past the end: start 4 in "ABC" gives 4. In an empty target nothing is
// found.
long ATFROM(std::string_view search, std::string_view target, long start) {
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start) - 1 : 0;
    if (target.empty()) return 0;
    if (from > target.size()) return 0;
    if (search.size() > target.size()) return 0;
    if (search.empty()) return static_cast<long>(from) + 1;
    const std::size_t found = target.find(search, from);
    return found == std::string_view::npos ? 0 : static_cast<long>(found) + 1;
}

std::string MAKELEN(std::string_view text, int width) {
    const std::size_t size = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (text.size() > size) {
        // The two dots count towards the width: "ABCDEFG" at width 5 becomes "ABC..".
        return std::string(text.substr(0, size >= 2 ? size - 2 : 0)) + "..";
    }
    std::string fitted(text);
    fitted.resize(size, ' ');
    return fitted;
}

std::string ATTR2STR(unsigned flags) {
    std::string text(8, '-');
    // Flags 5 has bits 0 and 2 set and gives "D-R-----".
    for (std::size_t bit = 0; bit < 7; ++bit) {
        if (flags & (1u << bit)) text[bit] = kCallFlagLetters[bit];
    }
    // The top place takes every value of 128 and more, not only bit 7.
    if (flags >= 128) text[7] = kCallFlagLetters[7];
    return text;
}

bool textEquals(std::string_view a, std::string_view b) {
    return withoutTrailingBlanks(a) == withoutTrailingBlanks(b);
}

std::string trimBlanks(std::string_view text) {
    return std::string(blanksTrimmed(text));
}

std::string trimLeft(std::string_view text) {
    return std::string(withoutLeadingBlanks(text));
}

std::string trimRight(std::string_view text) {
    return std::string(withoutTrailingBlanks(text));
}

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = platform::upperAscii(c);
    return upper;
}

std::string fixedWidth(std::int64_t number, int width) {
    if (width <= 0) return {};
    const std::size_t size = static_cast<std::size_t>(width);
    std::string digits = std::to_string(number);
    // The minus sign takes a place too: -12 fits width 3 but gives "**" at width 2.
    if (digits.size() > size) return std::string(size, '*');
    return std::string(size - digits.size(), ' ') + digits;
}

std::string numberText(std::int64_t number, int width) {
    return trimBlanks(fixedWidth(number, width));
}

std::string decodeCounted(std::string_view field) {
    // Must come first: the area size below is the field size less one, which would wrap round for
    // an empty field.
    if (field.empty()) return {};
    return std::string(ByteCursor(field).counted(field.size() - 1));
}

std::string encodeCounted(std::string_view area, std::size_t length, std::size_t areaSize,
                          char pad) {
    std::size_t counted = length < areaSize ? length : areaSize;
    // The length byte cannot express more than 255, yet the area keeps its full size: an area of
    // 300 still takes 300 bytes after the length byte.
    if (counted > 255) counted = 255;
    std::string field(1, static_cast<char>(counted));
    field += area.substr(0, areaSize);
    field.resize(1 + areaSize, pad);
    return field;
}

double readNumber(std::string_view text) {
    text = withoutLeadingBlanks(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::size_t end = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    // Finds where the number ends; a second point stops it, so "1.2.3" reads as 1.2.
    for (; end < text.size(); ++end) {
        if (isDigit(text[end])) {
            seenDigit = true;
        } else if (text[end] == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit) return 0;
    double value = 0;
    const std::string_view number = text.substr(0, end);
    const std::from_chars_result parsed = std::from_chars(
        number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    // from_chars leaves the value untouched when the result is out of range, so it has to be
    // chosen here.
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too many digits: huge when the whole part has any, else too small to matter.
        const std::string_view whole = number.substr(0, number.find('.'));
        value = whole.find_first_not_of('0') == std::string_view::npos
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}
