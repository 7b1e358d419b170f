#include "codecs/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using layout::Field;

// The record sizes are checked by `fills` at compile time: it must refuse
// every way a table can go wrong, or those checks hold for any table.
TEST(LayoutFills, AcceptsOnlyFieldsThatTileTheRecord) {
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<Field> fields;
        bool fills;
    };
    const std::vector<Case> cases = {
        {"adjoining fields of the whole size", 10, {{0, 4}, {4, 2}, {6, 4}}, true},
        {"a gap between two fields", 10, {{0, 4}, {5, 1}, {6, 4}}, false},
        {"two fields overlap", 10, {{0, 4}, {3, 3}, {6, 4}}, false},
        {"the first field not at the start", 10, {{1, 3}, {4, 6}}, false},
        {"the fields stop short of the size", 10, {{0, 4}, {4, 4}}, false},
        {"the fields run past the size", 10, {{0, 4}, {4, 7}}, false},
        {"fields out of order", 10, {{4, 6}, {0, 4}}, false},
        {"no fields for no bytes", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool fills = false;
        switch (c.fields.size()) {
            case 0:
                fills = layout::fills(c.size, {});
                break;
            case 2:
                fills = layout::fills(c.size, {c.fields[0], c.fields[1]});
                break;
            case 3:
                fills = layout::fills(c.size, {c.fields[0], c.fields[1], c.fields[2]});
                break;
            default:
                FAIL() << "no case for " << c.fields.size() << " fields";
        }
        EXPECT_EQ(fills, c.fills);
    }
}

TEST(LayoutPut, WritesOnlyInsideTheField) {
    struct Case {
        const char* name;
        Field field;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bytes as wide as the field", {2, 3}, "abc", "..abc..."},
        {"fewer bytes leave the rest of the field", {2, 3}, "a", "..a....."},
        {"more bytes are cut at the field's end", {2, 3}, "abcdef", "..abc..."},
        {"a field past the record's end is cut there", {6, 4}, "abcd", "......ab"},
        {"a field behind the record writes nothing", {8, 2}, "ab", "........"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string record(8, '.');
        layout::put(record, c.field, c.bytes);
        EXPECT_EQ(record, c.expected);
    }
}

TEST(LayoutBytesOf, GivesTheFieldsBytes) {
    EXPECT_EQ(layout::bytesOf("0123456789", Field{3, 4}), "3456");
    EXPECT_EQ(layout::bytesOf("0123456789", Field{0, 1}), "0");
    EXPECT_EQ((Field{3, 4}.end()), 7u);
}

}  // namespace
