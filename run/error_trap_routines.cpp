/*
 * Decides whether a stack symbol belongs in the error file's call chain. routineSpelling cuts a
 * bare function name out of the symbol, and isChainRoutine looks that name up in the fixed list
 * and among the added ones. Names are passed and stored as views, so the text behind them must
 * stay alive.
 */
#include "run/error_trap_routines.h"

#include <algorithm>

namespace {

std::array<std::string_view, kMaxAddedChainRoutines> addedRoutines{};
std::size_t addedCount = 0;

bool spelledAsRoutine(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    for (char c : name) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if (!upper && !digit && c != '_') return false;
    }
    return true;
}

// One <length><name> piece of a mangled name; empty when there is none.
std::string_view takeSourceName(std::string_view& mangled) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < mangled.size() && mangled[digits] >= '0' && mangled[digits] <= '9') {
        length = length * 10 + static_cast<std::size_t>(mangled[digits] - '0');
        // Checked at each digit, so a long run of digits cannot overflow the length.
        if (length > mangled.size()) return {};
        ++digits;
    }
    if (digits == 0 || digits + length > mangled.size()) return {};
    const std::string_view name = mangled.substr(digits, length);
    mangled.remove_prefix(digits + length);
    return name;
}

// Takes the symbol after its _Z. Both 4MAINR3Run and N12_GLOBAL__N_14MAINE give MAIN; the E must
// follow the inner name at once, which turns away members of classes in that namespace.
std::string_view nameOfMangled(std::string_view rest) {
    if (rest.starts_with('L')) rest.remove_prefix(1);
    if (!rest.starts_with('N')) return takeSourceName(rest);
    // Of the nested names only those of the anonymous namespace are the program's.
    rest.remove_prefix(1);
    const std::string_view space = takeSourceName(rest);
    if (!space.starts_with("_GLOBAL__N")) return {};
    const std::string_view inner = takeSourceName(rest);
    if (inner.empty() || !rest.starts_with('E')) return {};
    return inner;
}

}  // namespace

void addChainRoutines(std::span<const std::string_view> names) {
    for (std::string_view name : names) {
        if (addedCount == addedRoutines.size()) return;
        addedRoutines[addedCount++] = name;
    }
}

bool isChainRoutine(std::string_view name) {
    // Only the filled slots are searched; the unused ones are empty views and would match an empty
    // name.
    const auto added = std::span(addedRoutines).first(addedCount);
    return std::find(kChainRoutines.begin(), kChainRoutines.end(), name) != kChainRoutines.end() ||
           std::find(added.begin(), added.end(), name) != added.end();
}

std::string_view routineSpelling(std::string_view symbol) {
    // A plain symbol is cut at its first parenthesis, or taken whole when it has none.
    const std::string_view name = symbol.starts_with("_Z") ? nameOfMangled(symbol.substr(2))
                                                           : symbol.substr(0, symbol.find('('));
    return spelledAsRoutine(name) ? name : std::string_view();
}

