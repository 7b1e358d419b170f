/*
 * Checks how a search of a file's tail reports an entry: found whole, present as a torn first part
 * of so many bytes, or neither. One group of tests uses fixed records of 20 bytes, the other text
 * lines ended by CRLF. Both run a table of file contents through the search and compare the two
 * result fields, then try a tail that starts in the middle of the file.
 */
#include "mailer/entry_at_end.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mailer::entryAtEnd;
using mailer::EntryAtEnd;
using mailer::kEntriesLookedBack;
using mailer::lineAtEnd;

// Records of 20 bytes, each of one repeated letter; ours is all 'X'.
std::string record(char letter) {
    return std::string(20, letter);
}
// The closing Y sets the last byte apart: nineteen X's are a first part of the entry, while a
// record of twenty X's is a different one.
const std::string kEntry = "XXXXXXXXXXXXXXXXXXXY";

struct Case {
    const char* name;
    std::string file;
    bool found;
    std::size_t torn;
};

TEST(EntryAtEnd, FindsTheEntryAmongTheLastRecordsOrItsFirstPart) {
    std::string many;
    // Fills the whole span the search covers. With one record dropped by substr(20) the entry in
    // front is just within reach; with the full count it is one record too far back.
    for (std::size_t i = 0; i < kEntriesLookedBack; ++i) many += record('a');
    const Case cases[] = {
        {"empty file", "", false, 0},
        {"the last record", record('h') + kEntry, true, 0},
        {"behind other lines' entries", record('h') + kEntry + record('b') + record('c'), true, 0},
        {"the 64th from the end", kEntry + many.substr(20), true, 0},
        {"too far back", kEntry + many, false, 0},
        {"only the header", record('h'), false, 0},
        {"not on a record boundary", record('h') + "X" + kEntry.substr(0, 19), false, 0},
        {"cut short after 16 bytes", record('h') + kEntry.substr(0, 16), false, 16},
        {"cut short after 19 bytes", record('h') + kEntry.substr(0, 19), false, 19},
        {"too short a part to tell", record('h') + kEntry.substr(0, 15), false, 0},
        {"a part of something else", record('h') + std::string(17, 'Z'), false, 0},
        {"found before a stray part", record('h') + kEntry + kEntry.substr(0, 17), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryAtEnd result = entryAtEnd(c.file, c.file.size(), kEntry);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.tornBytes, c.torn);
    }
}

TEST(EntryAtEnd, LooksOnlyAtTheTailItIsGivenAlignedToTheWholeFile) {
    // The tail of a file of 5 records: the boundaries count from the file's start.
    const std::string file = record('h') + record('a') + record('b') + kEntry + record('c');
    // The tail starts at byte 30 of 100 and the entry at byte 60. Boundaries counted from the
    // tail's own start would fall on bytes 50 and 70 and miss it.
    EXPECT_TRUE(entryAtEnd(file.substr(30), file.size(), kEntry).found);
    // A tail longer than the file cannot be.
    EXPECT_FALSE(entryAtEnd(file + "x", file.size(), kEntry).found);
}

const std::string kHeader = "## header\r\n-- --\r\n";
// 43 bytes with its CRLF, so the row without the LF expects a torn part of 42: a lone CR does not
// complete the line.
const std::string kLine = " 5 OnL@100  John Doe (34) Springfield ...\r\n";

TEST(LineAtEnd, FindsTheLineAmongTheLastLinesOrItsFirstPart) {
    std::string many;
    for (std::size_t i = 0; i < kEntriesLookedBack; ++i) many += "other line\r\n";
    const Case cases[] = {
        {"only the header", kHeader, false, 0},
        {"the last line", kHeader + kLine, true, 0},
        {"behind other lines", kHeader + kLine + "other\r\n\r\nmore\r\n", true, 0},
        {"the 64th line from the end", kHeader + kLine + many.substr(12), true, 0},
        {"too far back", kHeader + kLine + many, false, 0},
        {"inside a longer line", kHeader + "prefix" + kLine, false, 0},
        {"cut short", kHeader + kLine.substr(0, 20), false, 20},
        {"all but its LF", kHeader + kLine.substr(0, kLine.size() - 1), false, kLine.size() - 1},
        {"too short a part to tell", kHeader + kLine.substr(0, 10), false, 0},
        {"a last line of something else", kHeader + "something else entirely", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryAtEnd result = lineAtEnd(c.file, true, kLine);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.tornBytes, c.torn);
    }
}

TEST(LineAtEnd, AFirstLineThatBeganBeforeTheTailIsNotTakenForAWholeOne) {
    // The tail starts inside "prefix" + line: the line looks whole but is not.
    const std::string file = kHeader + "prefix" + kLine;
    // Adding 6 skips "prefix". The same bytes are given twice; the flag alone says whether the
    // tail begins at a line start, and so decides the result.
    EXPECT_FALSE(lineAtEnd(std::string_view(file).substr(kHeader.size() + 6), false, kLine).found);
    EXPECT_TRUE(lineAtEnd(std::string_view(file).substr(kHeader.size() + 6), true, kLine).found);
}

}  // namespace
