/*
 * Finds the source line of a code address by running the line programs in a block of bytes, unit
 * by unit. lineAtAddress cuts out one unit at a time, readHeader takes the constants its opcodes
 * depend on, and runProgram replays the opcodes and hands the resulting rows to a Search. The
 * Search compares each row with the one before, so no table of rows is built.
 */
#include "run/line_program.h"

namespace {

// A cursor that stops at the end of its unit instead of reading past it.
struct Cursor {
    const unsigned char* at;
    const unsigned char* end;
    bool failed = false;

    // Failure is sticky: after one short read all later checks fail too, so a caller may read
    // several fields and test failed once.
    bool has(std::size_t count) {
        if (failed || static_cast<std::size_t>(end - at) < count) failed = true;
        return !failed;
    }
    // Little-endian, and 0 on a short read. count may be at most 8, which keeps the shift below
    // 64.
    std::uint64_t fixed(std::size_t count) {
        if (!has(count)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        at += count;
        return value;
    }
    // Seven bits per byte, lowest group first, with the high bit set while more follow: 0x90 0x01
    // gives 0x10 + (1 << 7) = 144. Groups from bit 64 on are read but dropped.
    std::uint64_t unsignedLeb() {
        std::uint64_t value = 0;
        for (int shift = 0; has(1); shift += 7) {
            const unsigned char byte = *at++;
            if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        return value;
    }
    std::int64_t signedLeb() {
        std::uint64_t value = 0;
        int shift = 0;
        unsigned char byte = 0;
        do {
            if (!has(1)) return 0;
            byte = *at++;
            if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        // Bit 0x40 of the last byte is the sign and is extended upwards: 0x7D alone gives 125 -
        // 128 = -3.
        if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }
    void skip(std::uint64_t count) {
        if (!has(static_cast<std::size_t>(count))) return;
        at += count;
    }
};

struct Header {
    std::uint8_t minInstructionLength = 1;
    std::int8_t lineBase = 0;
    std::uint8_t lineRange = 1;
    std::uint8_t opcodeBase = 1;
    const unsigned char* opcodeLengths = nullptr;
    // Stays 8 before version 5, whose header is the first to give it.
    std::size_t addressSize = 8;
};

enum Standard : unsigned char {
    kCopy = 1,
    kAdvancePc = 2,
    kAdvanceLine = 3,
    kConstAddPc = 8,
    kFixedAdvancePc = 9,
};
enum Extended : unsigned char { kEndSequence = 1, kSetAddress = 2 };

// Finds the row for `address` as the rows of one unit go by: the last row at
// or below it whose sequence goes on beyond it.
struct Search {
    std::uint64_t address;
    bool havePrevious = false;
    std::uint64_t previousAddress = 0;
    int previousLine = 0;
    int found = 0;

    void row(std::uint64_t rowAddress, std::int64_t line, bool endOfSequence) {
        if (havePrevious && previousAddress <= address && address < rowAddress)
            found = previousLine;
        // The closing row only ends a range; the gap up to the next sequence belongs to no line.
        havePrevious = !endOfSequence;
        previousAddress = rowAddress;
        previousLine = line > 0 && line < (1 << 30) ? static_cast<int>(line) : 0;
    }
};

bool readHeader(Cursor& unit, std::uint16_t version, Header& header) {
    if (version >= 5) {
        header.addressSize = static_cast<std::size_t>(unit.fixed(1));
        unit.fixed(1);  // segment selector size
    }
    const std::uint64_t headerLength = unit.fixed(4);
    if (!unit.has(static_cast<std::size_t>(headerLength))) return false;
    const unsigned char* program = unit.at + headerLength;
    header.minInstructionLength = static_cast<std::uint8_t>(unit.fixed(1));
    if (version >= 4) unit.fixed(1);  // operations per instruction: 1 on the PC
    unit.fixed(1);                    // default is_stmt
    header.lineBase = static_cast<std::int8_t>(unit.fixed(1));
    header.lineRange = static_cast<std::uint8_t>(unit.fixed(1));
    header.opcodeBase = static_cast<std::uint8_t>(unit.fixed(1));
    header.opcodeLengths = unit.at;
    // lineRange is a divisor, and the opcodeBase - 1 operand counts must lie before the program,
    // since runProgram indexes them without a check.
    if (unit.failed || header.lineRange == 0 || header.opcodeBase == 0 ||
        program < unit.at + (header.opcodeBase - 1) || header.addressSize == 0 ||
        header.addressSize > 8)
        return false;
    // Directories and files are not needed: the program follows the header.
    unit.at = program;
    return true;
}

void runProgram(Cursor& unit, const Header& header, Search& search) {
    std::uint64_t address = 0;
    std::int64_t line = 1;
    while (!unit.failed && unit.at < unit.end) {
        const unsigned char opcode = static_cast<unsigned char>(unit.fixed(1));
        // One byte moves both address and line: with opcodeBase 13, lineBase -5, lineRange 14 and
        // instruction length 1, opcode 75 gives adjusted 62, so the address grows by 4 and the
        // line by -5 + 6 = 1.
        if (opcode >= header.opcodeBase) {
            const unsigned adjusted = opcode - header.opcodeBase;
            address += (adjusted / header.lineRange) * header.minInstructionLength;
            line += header.lineBase + static_cast<int>(adjusted % header.lineRange);
            search.row(address, line, false);
        } else if (opcode == 0) {
            const std::uint64_t length = unit.unsignedLeb();
            if (length == 0 || !unit.has(static_cast<std::size_t>(length))) return;
            const unsigned char* next = unit.at + length;
            const unsigned char sub = static_cast<unsigned char>(unit.fixed(1));
            if (sub == kEndSequence) {
                search.row(address, line, true);
                address = 0;
                line = 1;
            } else if (sub == kSetAddress) {
                address = unit.fixed(header.addressSize);
            }
            // Continuing at the stated length also passes over unknown extended opcodes.
            unit.at = next;
        } else if (opcode == kCopy) {
            search.row(address, line, false);
        } else if (opcode == kAdvancePc) {
            address += unit.unsignedLeb() * header.minInstructionLength;
        } else if (opcode == kAdvanceLine) {
            line += unit.signedLeb();
        } else if (opcode == kConstAddPc) {
            // Advances the address as opcode 255 would, but keeps the line and adds no row.
            address +=
                ((255u - header.opcodeBase) / header.lineRange) * header.minInstructionLength;
        } else if (opcode == kFixedAdvancePc) {
            // This operand is two plain bytes and is not scaled by the instruction length.
            address += unit.fixed(2);
        } else {
            // Any other standard opcode: its operands are skipped as the header counts them.
            for (unsigned char n = header.opcodeLengths[opcode - 1]; n > 0; --n) unit.unsignedLeb();
        }
    }
}

}  // namespace

int lineAtAddress(const unsigned char* lines, std::size_t size, std::uint64_t address) {
    Cursor all{lines, lines + size};
    while (!all.failed && all.at < all.end) {
        std::uint64_t length = all.fixed(4);
        // 64-bit units are not written for programs of this size.
        if (length >= 0xFFFFFFF0u || !all.has(static_cast<std::size_t>(length))) return 0;
        Cursor unit{all.at, all.at + length};
        // Moved on before the unit is decoded, so each continue below goes to the next unit.
        all.at += length;
        const auto version = static_cast<std::uint16_t>(unit.fixed(2));
        if (version < 2 || version > 5) continue;
        Header header;
        if (!readHeader(unit, version, header)) continue;
        Search search{address};
        runProgram(unit, header, search);
        if (search.found != 0) return search.found;
    }
    return 0;
}
