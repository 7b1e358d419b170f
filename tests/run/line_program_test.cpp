/*
 * Assembles DWARF line tables byte by byte and checks which line lineAtAddress finds in them for
 * an address. The small append helpers build opcodes and fields, unitOf puts a header of the
 * wanted version before a program, and twoUnits joins a unit of version 5 and one of version 3.
 * The tests then look up addresses in the intact tables and in cut or altered copies, where 0
 * means that no line was found.
 */
#include "run/line_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void append(Bytes& to, std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) to.push_back(static_cast<unsigned char>(b));
}
// Writes the low byte first: 0x1000 in 8 bytes becomes 00 10 and six zeros. `count` must not
// exceed 8, as a shift by 64 bits or more is undefined.
void appendFixed(Bytes& to, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) to.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void appendText(Bytes& to, const std::string& text) {
    to.insert(to.end(), text.begin(), text.end());
    to.push_back(0);
}

// With this base and range a special opcode can step the line by -5 to 8. Both values also go into
// the unit header, so the encoder and the reader work from the same numbers.
constexpr int kLineBase = -5;
constexpr unsigned kLineRange = 14;
constexpr unsigned kOpcodeBase = 13;
constexpr unsigned kCopy = 1, kAdvancePc = 2, kAdvanceLine = 3, kConstAddPc = 8,
                   kFixedAdvancePc = 9, kSetIsa = 12;

// Packs an address step and a line step into one opcode: special(4, 2) is 2 + 5 + 14 * 4 + 13 =
// 76. A reader undoes it with 76 - 13 = 63, 63 / 14 = 4 and 63 % 14 - 5 = 2. The result must stay
// within 255, because append keeps one byte.
unsigned special(unsigned addressStep, int lineStep) {
    return (lineStep - kLineBase) + kLineRange * addressStep + kOpcodeBase;
}
// An extended opcode: 0, then the length 9 for the code 2 and its 8 address bytes.
void setAddress(Bytes& program, std::uint64_t address) {
    append(program, {0, 9, 2});
    appendFixed(program, address, 8);
}
void endSequence(Bytes& program) {
    append(program, {0, 1, 1});
}

// One unit of the line tables: its header, with the directory and file
// tables of its version, then `program`.
Bytes unitOf(unsigned version, const Bytes& program) {
    // Built on its own because its size has to be known for the header_length field written before
    // it.
    Bytes afterLength;  // from the first field after header_length
    append(afterLength, {1});
    if (version >= 4) append(afterLength, {1});
    append(afterLength, {1, static_cast<unsigned>(kLineBase & 0xFF), kLineRange, kOpcodeBase});
    // Operand counts of the standard opcodes 1 to 12, one fewer than kOpcodeBase. They let a
    // reader step over an opcode it does not handle.
    append(afterLength, {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
    if (version >= 5) {
        append(afterLength, {1, 1, 0x08, 1});  // a path per directory, as a string; one directory
        appendText(afterLength, "/src");
        append(afterLength, {2, 1, 0x08, 2, 0x0B, 1});  // path and directory index; one file
        appendText(afterLength, "a.cpp");
        append(afterLength, {0});
    } else {
        appendText(afterLength, "/src");
        // Before version 5 an empty entry ends each list. This zero ends the directories; of the
        // four zeros after the file name, three are its attributes and the last ends the files.
        append(afterLength, {0});
        appendText(afterLength, "a.cpp");
        append(afterLength, {0, 0, 0, 0});
    }
    Bytes unit;
    appendFixed(unit, version, 2);
    // Version 5 puts the address size, 8, and the segment selector size, 0, ahead of
    // header_length.
    if (version >= 5) append(unit, {8, 0});
    appendFixed(unit, afterLength.size(), 4);
    unit.insert(unit.end(), afterLength.begin(), afterLength.end());
    unit.insert(unit.end(), program.begin(), program.end());
    Bytes whole;
    // The unit length does not count its own 4 bytes, so the next unit starts at 4 plus this
    // value.
    appendFixed(whole, unit.size(), 4);
    whole.insert(whole.end(), unit.begin(), unit.end());
    return whole;
}

// Rows 0x1000:10, 0x1004:12, 0x1014:11 up to 0x1018 in a unit of version 5;
// 0x2000:100, 0x2014:100 up to 0x2015 in one of version 3.
Bytes twoUnits() {
    Bytes first;
    setAddress(first, 0x1000);
    append(first, {kAdvanceLine, 9, kCopy, special(4, 2)});
    // 0x7F is -1 as a signed LEB128 number, which takes the line from 12 to 11. The operand of
    // kSetIsa has to be skipped, or the 5 would be read as an opcode.
    append(first, {kAdvancePc, 0x10, kAdvanceLine, 0x7F, kSetIsa, 5, kCopy});
    append(first, {kAdvancePc, 4});
    endSequence(first);
    Bytes second;
    setAddress(second, 0x2000);
    // 0x63 alone has its sign bit set and would mean -29, so 99 needs the second byte. The line
    // register starts at 1, which gives 100.
    append(second, {kAdvanceLine, 0xE3, 0x00, kCopy});  // +99
    // kConstAddPc adds the address step of opcode 255, (255 - 13) / 14 = 17. The fixed advance
    // adds 3, so the next row is at 0x2000 + 20 = 0x2014.
    append(second, {kConstAddPc, kFixedAdvancePc, 3, 0, kCopy, kAdvancePc, 1});
    endSequence(second);
    Bytes all = unitOf(5, first);
    const Bytes more = unitOf(3, second);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST(LineProgram, TheRowThatCoversAnAddressGivesItsLine) {
    const Bytes lines = twoUnits();
    struct Row {
        std::uint64_t address;
        int line;
    };
    const Row rows[] = {
        {0x0FFF, 0},   {0x1000, 10},  {0x1003, 10}, {0x1004, 12}, {0x1013, 12},
        {0x1014, 11},  {0x1017, 11},  {0x1018, 0},  {0x1FFF, 0},  {0x2000, 100},
        {0x2013, 100}, {0x2014, 100}, {0x2015, 0},  {0x3000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(lineAtAddress(lines.data(), lines.size(), row.address), row.line);
    }
}

TEST(LineProgram, DamagedTablesGiveNoLineAndAreNotReadPastTheirEnd) {
    const Bytes lines = twoUnits();
    // Every cut, within a unit or between, ends the search quietly.
    for (std::size_t size = 0; size < lines.size(); ++size) {
        SCOPED_TRACE(size);
        // The copy holds just the cut bytes, so a read beyond `size` would leave the vector and
        // not land quietly in the rest of the table.
        const Bytes cut(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(size));
        const int line = lineAtAddress(cut.data(), cut.size(), 0x2000);
        // Whether 100 is still found depends on where the cut falls, so both results are allowed,
        // but no other line is.
        EXPECT_TRUE(line == 0 || line == 100) << line;
    }
    Bytes tooLong = lines;
    // The first unit now claims more bytes than the whole table has, so its rows are not used
    // although they are intact.
    tooLong[0] = 0xFF;
    tooLong[1] = 0xFF;
    EXPECT_EQ(lineAtAddress(tooLong.data(), tooLong.size(), 0x1000), 0);
    Bytes unknownVersion = lines;
    // Byte 4 is the low byte of the version, just after the unit length. The length is still
    // right, so the search can go on to the second unit.
    unknownVersion[4] = 9;
    EXPECT_EQ(lineAtAddress(unknownVersion.data(), unknownVersion.size(), 0x1000), 0)
        << "a unit of a version it does not know is passed over";
    EXPECT_EQ(lineAtAddress(unknownVersion.data(), unknownVersion.size(), 0x2000), 100);
}

}  // namespace
