#pragma once
// The name and version the program shows in its banner and log headers.

#include <string_view>

inline constexpr std::string_view kProgramName = "Relaydex";
// From the project's version in CMakeLists.txt.
inline constexpr std::string_view kVersion = RELAYDEX_VERSION;
inline constexpr std::string_view kCompDate = "28-Apr-97";
inline constexpr std::string_view kCompTime = "22:13:19";
