#pragma once
// Reading back the info file (RELAYDEX.nnn): the 140-byte lastcall record of
// the call added last for the line.

#include <optional>
#include <string_view>

#include "records/history_entry.h"

namespace history {

// Absent when `bytes` is not one whole record.
std::optional<HistoryEntry> decodeInfoRecord(std::string_view bytes);

}  // namespace history
