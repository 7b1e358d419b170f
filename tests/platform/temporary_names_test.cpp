/*
 * Checks that a process id and a serial number turn into an 8.3 file name and that the id can be
 * read back from it, while names of any other listed shape give no owner.
 */
#include "platform/temporary_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(TemporaryNames, NameTheProcessInBaseThirtySixAndTheSerialInDecimal) {
    struct Row {
        unsigned long pid;
        unsigned serial;
        const char* name;
    };
    // The id 36 becomes 00010, and 60466175, the largest that five digits can hold, ZZZZZ; serial
    // 123 keeps just its last two digits, 23.
    for (const Row& row :
         {Row{0, 0, "RDX00000.T00"}, Row{35, 7, "RDX0000Z.T07"}, Row{36, 42, "RDX00010.T42"},
          Row{60466175, 99, "RDXZZZZZ.T99"}, Row{4194304, 123, "RDX2HWCG.T23"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::temporaryName(row.pid, row.serial), row.name);
        EXPECT_EQ(platform::ownerOf(row.name), std::optional<unsigned long>(row.pid));
    }
}

TEST(TemporaryNames, OtherNamesHaveNoOwner) {
    for (const char* name :
         {"RDX00000.TMP", "RDX12345.TMP", "rdx00010.T42", "RDX0001.T42", "RDX000100.T42",
          "RDX0001!.T42", "RDX00010.T4X", "RDX00010_T42", "LASTCALL.ASC", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::ownerOf(name), std::nullopt);
    }
}

}  // namespace
