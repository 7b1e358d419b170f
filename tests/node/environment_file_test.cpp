/*
 * The tests feed texts to parseEnvironmentFile and compare the assignments, the names it dropped
 * and the first line that is not UTF-8. A table holds the texts that must pass without complaint,
 * and separate tests cover dropped names and foreign bytes. The UTF-8 check is also tested by
 * itself.
 */
#include "node/environment_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the assignments, so the comparison covers it too. For A=1, B=2, A=3 the
// result is A=3 before B=2: the new value takes the old one's place.
Pairs pairsOf(const node::EnvironmentFile& file) {
    Pairs pairs;
    for (const node::Assignment& a : file.assignments) pairs.emplace_back(a.name, a.value);
    return pairs;
}

struct Case {
    const char* what;
    // A view carries its length, which lets one case hold a NUL: the 8 bytes of that text go on
    // behind it, while a plain C string would end there.
    std::string_view text;
    Pairs expected;
};

// What systemd makes of each text as an EnvironmentFile=.
const Case kCases[] = {
    {"a plain line", "A=1\n", {{"A", "1"}}},
    {"no line end at the end", "A=1", {{"A", "1"}}},
    {"blanks around the name and value", "  A = 1 \t\n", {{"A", "1"}}},
    {"blanks inside a value", "A=a b  \n", {{"A", "a b"}}},
    {"comments with # and ;", "# c\n  ; c\nA=1\n", {{"A", "1"}}},
    {"# after a value is part of it", "A=1 # not a comment\n", {{"A", "1 # not a comment"}}},
    {"single quotes", "A='x y '\n", {{"A", "x y "}}},
    {"a backslash in single quotes", "CONCORD='C:\\CONCORD'\n", {{"CONCORD", "C:\\CONCORD"}}},
    {"an unquoted backslash quotes the next character",
     "A=C:\\CONCORD\\\\X\n",
     {{"A", "C:CONCORD\\X"}}},
    {"an escaped backslash in double quotes", "MCM=\"C:\\\\MCMAIL\"\n", {{"MCM", "C:\\MCMAIL"}}},
    {"a backslash before anything else in double quotes stays", "A=\"a\\b\"\n", {{"A", "a\\b"}}},
    {"the shell's escapes in double quotes",
     "A=\"\\$HOME \\\"q\\\" \\`x\\`\"\n",
     {{"A", "$HOME \"q\" `x`"}}},
    {"a command substitution is kept", "A=$(touch /tmp/x)\n", {{"A", "$(touch /tmp/x)"}}},
    {"backquotes are kept", "A=`id`\n", {{"A", "`id`"}}},
    {"a variable is not expanded", "A=$HOME\n", {{"A", "$HOME"}}},
    {"CR LF line ends", "A=1\r\nB='x'\r\n# c\r\nC=\"y\"\r\n", {{"A", "1"}, {"B", "x"}, {"C", "y"}}},
    {"CR LF inside quotes stays", "A='x\r\ny'\r\n", {{"A", "x\r\ny"}}},
    {"an escaped line end joins the lines", "A=one\\\ntwo\n", {{"A", "onetwo"}}},
    {"with CR LF the backslash takes the CR only",
     "A=one\\\r\ntwo\r\nB=2\r\n",
     {{"A", "one"}, {"B", "2"}}},
    {"an escaped line end in double quotes is dropped", "A=\"one\\\ntwo\"\n", {{"A", "onetwo"}}},
    {"quotes span lines", "A='one\ntwo'\nB=2\n", {{"A", "one\ntwo"}, {"B", "2"}}},
    {"text after the closing quote joins the value", "A=\"x\" y\n", {{"A", "xy"}}},
    {"a later assignment replaces an earlier one", "A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},
    {"a line without = assigns nothing", "JUNK\nA=1\n", {{"A", "1"}}},
    {"empty values", "A=\nB=''\nC=\"\"\n", {{"A", ""}, {"B", ""}, {"C", ""}}},
    {"the file ends at a NUL", std::string_view("A=1\0B=2\n", 8), {{"A", "1"}}},
    {"a comment ending in a backslash does not go on", "# c \\\nA=1\n", {{"A", "1"}}},
    {"an open quote at the end takes the rest", "A='abc", {{"A", "abc"}}},
    {"UTF-8 is fine", "A=K\xC3\xB6ln\n", {{"A", "K\xC3\xB6ln"}}},
};

TEST(EnvironmentFile, ReadsEachCaseAsSystemdDoes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const node::EnvironmentFile file = node::parseEnvironmentFile(c.text);
        EXPECT_EQ(pairsOf(file), c.expected);
        // A line without = must not turn up here either; only a name in front of a = can be
        // reported as ignored.
        EXPECT_TRUE(file.ignored.empty());
        EXPECT_FALSE(file.notUtf8Line.has_value());
    }
}

TEST(EnvironmentFile, DropsNamesThatAreNoVariableNames) {
    const node::EnvironmentFile file =
        node::parseEnvironmentFile("1A=x\nA-B=y\nexport C=z\nOK_1=w\n");
    EXPECT_EQ(pairsOf(file), (Pairs{{"OK_1", "w"}}));
    // Lines count from 1. The name is everything before the =, so "export C" is refused for its
    // blank and not read as the shell's export.
    const std::vector<std::pair<int, std::string>> ignored{{1, "1A"}, {2, "A-B"}, {3, "export C"}};
    EXPECT_EQ(file.ignored, ignored);
}

TEST(EnvironmentFile, TellsTheFirstLineThatIsNotUtf8) {
    // Code page 437 bytes, as a DOS editor writes them: systemd refuses the file.
    const node::EnvironmentFile file = node::parseEnvironmentFile("A=1\r\nB=K\x94ln\r\nC=\xFF\r\n");
    ASSERT_TRUE(file.notUtf8Line.has_value());
    EXPECT_EQ(*file.notUtf8Line, 2);
}

TEST(EnvironmentFile, KnowsUtf8FromOtherBytes) {
    EXPECT_TRUE(node::isUtf8("plain \xE2\x82\xAC \xF0\x9F\x98\x80"));
    // In order: a continuation byte alone, a lead byte alone, an overlong form, a surrogate, a
    // value above U+10FFFF and a sequence that stops one byte early.
    for (const std::string_view bad :
         {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE2\x82"}) {
        // PrintToString escapes the bytes, which would be unreadable in the trace as they are.
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        EXPECT_FALSE(node::isUtf8(bad));
    }
}

}  // namespace
