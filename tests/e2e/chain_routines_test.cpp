// The routines the error file may name are functions of the built program:
// a routine renamed without its entry in the table would vanish from the chain.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "run/error_trap_routines.h"

namespace {

// The names the program's function symbols spell as routines.
std::set<std::string, std::less<>> routineSpellingsIn(const std::string& program) {
    const std::string command = "nm --defined-only '" + program + "'";
    std::set<std::string, std::less<>> names;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    std::string output;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    std::istringstream lines(output);
    std::string address, type, symbol;
    while (lines >> address >> type >> symbol) {
        const bool function = type == "T" || type == "t" || type == "W" || type == "w";
        const std::string_view name = routineSpelling(symbol);
        if (function && !name.empty()) names.emplace(name);
    }
    return names;
}

TEST(ChainRoutines, EveryListedRoutineIsAFunctionOfTheProgram) {
    const auto names = routineSpellingsIn(RELAYDEX_BINARY);
    ASSERT_TRUE(names.contains("MAIN")) << "no symbols read from " << RELAYDEX_BINARY;
    for (std::string_view routine : kChainRoutines) {
        SCOPED_TRACE(routine);
        EXPECT_TRUE(names.contains(routine));
    }
}

// A new function spelt in capitals is a decision: into the table, or another name.
TEST(ChainRoutines, EveryFunctionSpelledAsARoutineIsListed) {
    const auto names = routineSpellingsIn(RELAYDEX_BINARY);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isChainRoutine(name));
    }
}

}  // namespace
