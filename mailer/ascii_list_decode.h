#pragma once
// Reading back the lines of the ASCII lastcaller list.

#include <optional>
#include <string_view>

#include "records/history_entry.h"

namespace history {

// One of the two lines the list opens with.
bool isAsciiListHeaderLine(std::string_view line);
// A line without its CR LF; absent when it is not an entry of either layout.
std::optional<HistoryEntry> decodeAsciiListLine(std::string_view line);

}  // namespace history
