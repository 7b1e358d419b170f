#pragma once
// Small text helpers shared by every record writer and reader.
// Texts are byte strings in code page 437.

#include <cstdint>
#include <string>
#include <string_view>

// 1-based position of `search` in `target` at or after `start`, 0 when none.
long ATFROM(std::string_view search, std::string_view target, long start);
// Exactly `width` characters: cut to width-2 plus "..", or blank-filled.
std::string MAKELEN(std::string_view text, int width);
// The letters of the call flags, bits 0..7.
inline constexpr std::string_view kCallFlagLetters = "DURWYNQC";
// Eight letters D U R W Y N Q C for bits 0..7, "-" for a clear bit.
std::string ATTR2STR(unsigned flags);

// Whole-text equality with trailing blanks of either side disregarded.
bool textEquals(std::string_view a, std::string_view b);
// Without its leading and trailing blanks: a view into `text`, no copy.
inline std::string_view blanksTrimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}
std::string trimBlanks(std::string_view text);
std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);
// a to z upper-cased, every other byte unchanged.
std::string upperAscii(std::string_view text);

// `number` right-aligned in `width`; `width` asterisks when it does not fit.
std::string fixedWidth(std::int64_t number, int width);
// The same, then trimmed: how numbers appear in status lines.
std::string numberText(std::int64_t number, int width);

// A counted text field: one length byte, then the character area. Yields the
// counted bytes, never more than the area holds.
std::string decodeCounted(std::string_view field);
// Length byte `length` (clamped to the area) followed by `area` fitted to
// `areaSize` bytes (cut, or padded with `pad`).
std::string encodeCounted(std::string_view area, std::size_t length, std::size_t areaSize,
                          char pad = ' ');

// A value read as a number: leading blanks skipped, an optional minus sign and
// digits with at most one decimal point; no digits give 0; the rest is ignored.
double readNumber(std::string_view text);
