#pragma once
// The banner above the status window and the help window.

#include <array>
#include <string>
#include <string_view>

struct Run;

// The help text, line by line.
std::array<std::string, 18> helpLines();

// The four banner rows, 80 characters each, in code page 437.
std::array<std::string, 4> bannerRows();

// Clears the screen and writes the banner on rows 0 to 3.
void IDENTIFY(Run& run);
// Shows the help text: a paged window on a terminal, plain lines otherwise.
void USAGE(Run& run);
