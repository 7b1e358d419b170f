/*
 * Checks the table kMailerKinds and the functions that work from it. The first tests walk the rows
 * and hold them to rules that tie their fields together, and to the place of the row without a
 * variable. Lookups by type, name and switch must then lead back to the row they started from. The
 * last tests build file names with lineFileName and give them to isLineFileName, which has to
 * accept them and refuse near misses; historyOf and lastcallerOf fetch the naming for those cases.
 */
#include "mailer/mailer_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A row left half filled in would pass the compiler and fail one run path
// only; every row must say everything its kind needs.
TEST(MailerKinds, EveryRowIsComplete) {
    std::set<int> types;
    std::set<std::string_view> names;
    std::set<std::string_view> switches;
    for (const MailerKind& kind : kMailerKinds) {
        SCOPED_TRACE(std::string(kind.name));
        EXPECT_NE(kind.type, MailerType::Unknown);
        // insert() reports false in .second when the value is already in the set, so a repeated
        // type, name or switch fails at the second row that has it.
        EXPECT_TRUE(types.insert(static_cast<int>(kind.type)).second) << "type twice";
        EXPECT_TRUE(names.insert(kind.name).second) << "name twice";
        EXPECT_TRUE(switches.insert(kind.switchName).second) << "switch name twice";
        EXPECT_FALSE(kind.name.empty());
        EXPECT_FALSE(kind.switchName.empty());
        EXPECT_TRUE(kind.detectedLine.starts_with("+ ")) << kind.detectedLine;
        EXPECT_NE(kind.write, nullptr);
        // Exactly one of the two is filled: a row with both or with neither makes the sides
        // differ. A row is found through its variable or falls back to a default path.
        EXPECT_EQ(kind.variable.empty(), !kind.defaultPath.empty());
        // A path that is itself the file needs no name built from a line, so such a row has no
        // history naming and no fixed record size. The other rows need both.
        if (kind.pathIsFile) {
            EXPECT_TRUE(kind.history.lineOne.empty());
            EXPECT_EQ(kind.recordSize, 0u);
        } else {
            EXPECT_FALSE(kind.history.lineOne.empty());
            EXPECT_FALSE(kind.history.prefix.empty());
            EXPECT_GT(kind.recordSize, 0u);
        }
        // A lastcaller file has its names and its record, or neither.
        EXPECT_EQ(kind.lastcaller.lineOne.empty(), kind.lastcallerSize == 0);
        // Together with the check above, this makes the line-one name, the prefix and the record
        // size stand or fall as one.
        EXPECT_EQ(kind.lastcaller.lineOne.empty(), kind.lastcaller.prefix.empty());
        // A header is that of a history the run makes itself, from the
        // bytes of the mailer's configuration.
        if (kind.headerSize > 0) {
            EXPECT_NE(kind.readConfig, nullptr);
        }
        // The rule runs one way: a row may have lineOneUnlessTold without putting the task in its
        // entries.
        if (kind.taskInEntries) {
            EXPECT_TRUE(kind.lineOneUnlessTold);
        }
    }
}

// The environment is searched row by row; the kind without a variable ends
// the search, so it must be the one and the last.
TEST(MailerKinds, OneFallbackAndItComesLast) {
    int fallbacks = 0;
    for (const MailerKind& kind : kMailerKinds) {
        if (kind.variable.empty()) ++fallbacks;
    }
    EXPECT_EQ(fallbacks, 1);
    // With the count at one, an empty variable in the last row means no earlier row can end the
    // search.
    EXPECT_TRUE(kMailerKinds.back().variable.empty());
    EXPECT_EQ(kMailerKinds.back().type, MailerType::Ascii);
}

TEST(MailerKinds, LookupsRoundTrip) {
    for (const MailerKind& kind : kMailerKinds) {
        SCOPED_TRACE(std::string(kind.name));
        const std::optional<MailerKind> byType = mailerKindOf(kind.type);
        // ASSERT stops the test before an empty optional is read. The round trip relies on types,
        // names and switches being unique; with a duplicate, a lookup could return another row.
        ASSERT_TRUE(byType.has_value());
        EXPECT_EQ(byType->name, kind.name);
        const std::optional<MailerKind> byName = mailerKindNamed(kind.name);
        ASSERT_TRUE(byName.has_value());
        EXPECT_EQ(byName->type, kind.type);
        const std::optional<MailerKind> bySwitch = mailerKindOfSwitch(kind.switchName);
        ASSERT_TRUE(bySwitch.has_value());
        EXPECT_EQ(bySwitch->type, kind.type);
    }
    EXPECT_FALSE(mailerKindOf(MailerType::Unknown).has_value());
    // A number that belongs to no row must give nothing, just like Unknown.
    EXPECT_FALSE(mailerKindOf(static_cast<MailerType>(5)).has_value());
    EXPECT_FALSE(mailerKindNamed("lastcaller").has_value());
}

TEST(MailerKinds, TypeSwitchNamesAKindOrNone) {
    struct Case {
        const char* typed;
        std::optional<MailerType> type;
    };
    // ASC is matched by its beginning, so "ASC:40" and "ASCII" are taken while "AS" is too short.
    // The other switches must match in full, which rules out "MCMAIL" and "FDX", and lower case is
    // refused.
    const std::vector<Case> cases = {
        {"MCM", MailerType::McMail},
        {"IM", MailerType::InterMail},
        {"FD", MailerType::FrontDoor},
        {"ASC", MailerType::Ascii},
        {"ASC:40", MailerType::Ascii},
        {"ASCII", MailerType::Ascii},
        {"MCMAIL", std::nullopt},
        {"I", std::nullopt},
        {"FDX", std::nullopt},
        {"AS", std::nullopt},
        {"", std::nullopt},
        {"mcm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<MailerKind> kind = mailerKindOfSwitch(c.typed);
        // Once both sides agree on having a value, reading *c.type under if (kind) cannot touch an
        // empty optional.
        ASSERT_EQ(kind.has_value(), c.type.has_value());
        if (kind) {
            EXPECT_EQ(kind->type, *c.type);
        }
    }
    EXPECT_EQ(mailerSwitchChoices(), "MCM|IM|FD|ASC");
}

// Returns a reference into the table, so the loop has to bind kind by reference; from a copied row
// the result would dangle. A type with no row throws, which fails the calling test.
const LineFileName& historyOf(MailerType type) {
    for (const MailerKind& kind : kMailerKinds) {
        if (kind.type == type) return kind.history;
    }
    throw std::logic_error("no such kind");
}

const LineFileName& lastcallerOf(MailerType type) {
    for (const MailerKind& kind : kMailerKinds) {
        if (kind.type == type) return kind.lastcaller;
    }
    throw std::logic_error("no such kind");
}

TEST(MailerKinds, FileNamesOfALine) {
    struct Case {
        const char* name;
        // Refers to the naming inside the table and makes no copy, so a case depends on the table
        // outliving it.
        const LineFileName& naming;
        int line;
        bool lineOne;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"McMail, line 3", historyOf(MailerType::McMail), 3, false, "MCMAIL3.INH"},
        {"McMail, line 255", historyOf(MailerType::McMail), 255, false, "MCMAIL255.INH"},
        {"McMail, line one", historyOf(MailerType::McMail), 7, true, "MCMAIL1.INH"},
        {"InterMail, line 7", historyOf(MailerType::InterMail), 7, false, "INBOUND.007"},
        {"InterMail, line one", historyOf(MailerType::InterMail), 7, true, "INBOUND.HIS"},
        {"InterMail's lastcaller, line 12", lastcallerOf(MailerType::InterMail), 12, false,
         "LASTCALL.012"},
        {"InterMail's lastcaller, line one", lastcallerOf(MailerType::InterMail), 12, true,
         "LASTCALL.IM"},
        {"FrontDoor, task 12", historyOf(MailerType::FrontDoor), 12, false, "INB12.HIS"},
        {"FrontDoor, line one", historyOf(MailerType::FrontDoor), 12, true, "INBOUND.HIS"},
        {"FrontDoor's lastcaller, task 2", lastcallerOf(MailerType::FrontDoor), 2, false,
         "LASTC2.FD"},
        {"FrontDoor's lastcaller, line one", lastcallerOf(MailerType::FrontDoor), 2, true,
         "LASTCALL.FD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineFileName(c.naming, c.line, c.lineOne), c.expected);
    }
}

// The reader knows a file by the names the run gives: every name given for
// a line is one the table's pattern takes, and a near miss is not.
TEST(MailerKinds, EveryGivenNameIsKnownByItsPattern) {
    for (const MailerKind& kind : kMailerKinds) {
        SCOPED_TRACE(std::string(kind.name));
        for (const LineFileName* naming : {&kind.history, &kind.lastcaller}) {
            // A kind without this file has an empty naming, which offers no name to test.
            if (naming->lineOne.empty()) continue;
            EXPECT_TRUE(isLineFileName(*naming, lineFileName(*naming, 1, true)));
            for (int line = 0; line <= 255; ++line) {
                const std::string name = lineFileName(*naming, line, false);
                EXPECT_TRUE(isLineFileName(*naming, name)) << name;
            }
        }
    }
    struct Miss {
        const LineFileName& naming;
        const char* name;
    };
    // Near misses: two or four digits where InterMail wants three, a letter among the digits, no
    // number at all, a wrong extension, and the lastcaller name of another kind.
    const std::vector<Miss> misses = {
        {historyOf(MailerType::InterMail), "INBOUND.07"},
        {historyOf(MailerType::InterMail), "INBOUND.0007"},
        {historyOf(MailerType::InterMail), "INBOUND.X07"},
        {historyOf(MailerType::FrontDoor), "INB.HIS"},
        {historyOf(MailerType::FrontDoor), "INB1X.HIS"},
        {historyOf(MailerType::McMail), "MCMAIL.INH"},
        {historyOf(MailerType::McMail), "MCMAIL2.INB"},
        {lastcallerOf(MailerType::FrontDoor), "LASTCALL.IM"},
        {lastcallerOf(MailerType::McMail), "LASTCALL.IM"},
        {historyOf(MailerType::Ascii), "LASTCALL.ASC"},
    };
    for (const Miss& miss : misses) {
        SCOPED_TRACE(miss.name);
        EXPECT_FALSE(isLineFileName(miss.naming, miss.name));
    }
}

}  // namespace
