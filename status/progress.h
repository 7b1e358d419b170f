#pragma once
// The progress window over the status window during the user-base scan.

#include <cstdint>
#include <string_view>

struct Run;

int CRPROGRESS(Run& run, std::string_view title);
void DISPPROGRE(Run& run, int handle, std::string_view title, std::int64_t done,
                std::int64_t total);
