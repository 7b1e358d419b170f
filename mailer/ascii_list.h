#pragma once
// The plain-text lastcaller list kept at run.settings.asciiMaxEntries entries.

#include <string>
#include <string_view>

#include "bbsdata/caller_record.h"

struct Run;

// The two lines the list opens with.
inline constexpr std::string_view kAsciiListHeaderLine1 =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags";
inline constexpr std::string_view kAsciiListHeaderLine2 =
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------";

bool ADDTOASCHI(Run& run, const CallerRecord& caller, const std::string& fileName, int line,
                bool userDefined);
