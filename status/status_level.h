#pragma once
// The levels of status lines, from every detail to none: the prefix that
// gives a line its level, its colour on a colour screen and its name in the
// help text. A display or log level lets the lines of its own level and of
// the levels above it through.

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class StatusLevel { Full, Infos, Warnings, Errors, None };

struct StatusLevelKind {
    StatusLevel level;
    std::string_view name;
    // No line has level None: its prefix is none.
    char prefix;
    std::string_view color;
};

inline constexpr std::array<StatusLevelKind, 5> kStatusLevels = {{
    {StatusLevel::Full, "Full", '-', "G+"},
    {StatusLevel::Infos, "Infos", '+', "G+"},
    {StatusLevel::Warnings, "Warnings", '?', "GR+"},
    {StatusLevel::Errors, "Errors", '!', "R+"},
    {StatusLevel::None, "None", '\0', ""},
}};

// The row of a level; the rows stand in the order of the levels.
const StatusLevelKind& kindOf(StatusLevel level);
// The level of a line by its prefix; absent for a line without one.
std::optional<StatusLevel> levelOfLine(std::string_view line);
// The level a switch names by its number (0 to 4, its whole part counting).
std::optional<StatusLevel> levelNumbered(double number);
// The levels by number and name, as the help text lists them.
std::string levelChoices();
