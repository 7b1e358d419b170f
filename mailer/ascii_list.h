#pragma once
// The plain-text lastcaller list, kept at the target's number of entries.

#include <cstddef>
#include <string_view>

#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// The width of an entry line without its CR LF.
inline constexpr std::size_t kAsciiEntryWidth = 79;
// The two lines the list opens with.
inline constexpr std::string_view kAsciiListHeaderLine1 =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags";
inline constexpr std::string_view kAsciiListHeaderLine2 =
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------";

// Adds the call's entry to the ASCII list named by the target's history file,
// trimming the oldest entries; false after reporting why it could not.
bool ADDTOASCHI(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
