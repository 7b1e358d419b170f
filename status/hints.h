#pragma once
// Hint lines after a failure whose cause a sysop new to POSIX may not guess.

#include <string_view>

struct StatusContext;

// After a line about a file that cannot be found or made: names the variable
// that maps the drive, when `dosName` is on an unmapped drive.
void hintUnmappedDrive(StatusContext& run, std::string_view dosName);
