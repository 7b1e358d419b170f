#pragma once
// The progress window over the status window during the user-base scan.

#include <cstdint>
#include <string_view>

struct StatusContext;

// Opens the progress window with its title and an empty bar; gives its handle.
int CRPROGRESS(StatusContext& run, std::string_view title);
// Draws the count and flushes.
void DISPPROGRE(StatusContext& run, int handle, std::string_view title, std::int64_t done,
                std::int64_t total);
// The same update, drawn only when a flush would show it now; otherwise the
// latest such update is drawn by the next flush or settleProgress.
void showProgress(StatusContext& run, int handle, std::string_view title, std::int64_t done,
                  std::int64_t total);
// Draws the update left pending, before the window is looked at or removed.
void settleProgress(StatusContext& run);
