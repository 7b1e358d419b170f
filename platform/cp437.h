#pragma once
// Code page 437 as the PC screen shows it, for output to UTF-8 terminals and
// text streams.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph of a screen cell: 0x01-0x1F are the PC's pictures (☺ ☻ ♥ ... ▼),
// 0x7F is ⌂, and 0x00, which the PC shows as an empty cell, is a blank.
char32_t cp437CodePoint(std::uint8_t byte);
// The same glyph as UTF-8 (one to three bytes).
std::string_view cp437Utf8(std::uint8_t byte);

// Every glyph lies in the Basic Multilingual Plane: at most three bytes.
struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};
// The UTF-8 glyph of every byte, for loops that convert text in bulk.
const std::array<Utf8Glyph, 256>& cp437Utf8Table();

// A line of text for standard output in plain mode, without line end. Every
// byte becomes the glyph the screen would show, control bytes included, so a
// line stays one line and no control character from the data reaches the
// output stream.
std::string cp437ToUtf8Line(std::string_view cp437Line);

}  // namespace platform
