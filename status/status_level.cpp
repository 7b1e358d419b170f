/*
 * Answers questions about status levels from the single table kStatusLevels: by level, by a line's
 * first character or by number.
 */
#include "status/status_level.h"

#include <cstddef>
#include <string>

namespace {

// Row i must hold level i, because kindOf uses the level as an index without searching. A table
// out of order stops the build.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < kStatusLevels.size(); ++i) {
        if (static_cast<std::size_t>(kStatusLevels[i].level) != i) return false;
    }
    return true;
}
static_assert(rowsInOrder());

}  // namespace

const StatusLevelKind& kindOf(StatusLevel level) {
    return kStatusLevels[static_cast<std::size_t>(level)];
}

std::optional<StatusLevel> levelOfLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    for (const StatusLevelKind& kind : kStatusLevels) {
        // A zero prefix marks a level that no line can select.
        if (kind.prefix != '\0' && kind.prefix == line.front()) return kind.level;
    }
    return std::nullopt;
}

std::optional<StatusLevel> levelNumbered(double number) {
    const auto highest = static_cast<double>(kStatusLevels.size() - 1);
    // Written as a negated test so that NaN is refused too. Fractions are cut below: 0.9 gives
    // level 0.
    if (!(number >= 0 && number <= highest)) return std::nullopt;
    return static_cast<StatusLevel>(static_cast<int>(number));
}

std::string levelChoices() {
    std::string text;
    for (const StatusLevelKind& kind : kStatusLevels) {
        if (!text.empty()) text += ", ";
        text += std::to_string(static_cast<int>(kind.level));
        text += '=';
        text += kind.name;
    }
    return text;
}
