/*
 * Checks the table of status levels from each side it is used from: by the first character of a
 * line, by level, by the number given to a switch, and as the text listing the choices. All of
 * these lookups have to agree with the rows of kStatusLevels.
 */
#include "status/status_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

namespace {

TEST(StatusLevelTable, EachPrefixNamesOneLevelAndNothingElseHasOne) {
    struct Case {
        const char* line;
        std::optional<StatusLevel> level;
    };
    // Only the very first character counts: a lone exclamation mark is enough, while one behind a
    // blank gives no level.
    const Case cases[] = {
        {"- detail", StatusLevel::Full},      {"+ info", StatusLevel::Infos},
        {"? warning", StatusLevel::Warnings}, {"! error", StatusLevel::Errors},
        {"!", StatusLevel::Errors},           {"Plain text", std::nullopt},
        {" ! indented", std::nullopt},        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(levelOfLine(c.line), c.level);
    }
    // A line of NUL bytes is not taken for the level without a prefix.
    EXPECT_EQ(levelOfLine(std::string(3, '\0')), std::nullopt);
}

TEST(StatusLevelTable, RowsStandInTheOrderOfTheLevelsWithPrefixesApartAndAColourEach) {
    std::set<char> prefixes;
    for (const StatusLevelKind& kind : kStatusLevels) {
        SCOPED_TRACE(std::string(kind.name));
        // Comparing addresses shows that the lookup by level lands on this very row, so a row out
        // of order is noticed.
        EXPECT_EQ(&kindOf(kind.level), &kind);
        // This level has no prefix, so no line can belong to it and the checks on prefix and
        // colour do not apply.
        if (kind.level == StatusLevel::None) {
            EXPECT_EQ(kind.prefix, '\0');
            continue;
        }
        EXPECT_TRUE(prefixes.insert(kind.prefix).second) << "prefix given twice";
        EXPECT_FALSE(kind.color.empty());
        EXPECT_EQ(levelOfLine(std::string(1, kind.prefix) + " line"), kind.level);
    }
}

TEST(StatusLevelTable, ASwitchNamesALevelByTheWholePartOfItsNumber) {
    struct Case {
        double number;
        std::optional<StatusLevel> level;
    };
    // The range is judged on the number itself and not on its whole part: 3.99 is cut to 3, but
    // 4.01 and -0.5 are refused although cutting would give 4 and 0. NaN and 1e300 have no int
    // value at all and must be refused before any conversion.
    const Case cases[] = {
        {0, StatusLevel::Full},       {0.9, StatusLevel::Full},    {1, StatusLevel::Infos},
        {2.5, StatusLevel::Warnings}, {3.99, StatusLevel::Errors}, {4, StatusLevel::None},
        {4.01, std::nullopt},         {5, std::nullopt},           {-0.5, std::nullopt},
        {-1, std::nullopt},           {1e300, std::nullopt},       {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(levelNumbered(c.number), c.level);
    }
}

TEST(StatusLevelTable, TheChoicesReadAsTheHelpTextListsThem) {
    EXPECT_EQ(levelChoices(), "0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None");
}

}  // namespace
