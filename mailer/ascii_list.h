#pragma once
// The plain-text lastcaller list, kept at the target's number of entries.

#include <cstddef>
#include <string_view>

#include "codecs/layout.h"
#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// The width of an entry line without its CR LF.
inline constexpr std::size_t kAsciiEntryWidth = 79;

// The columns of an entry line, blank between them. A call's entry and a
// user-defined one differ from the prefix to the end of the name.
namespace ascii_columns {
using layout::Field;
inline constexpr Field kDay{0, 2};
inline constexpr Field kPrefix{3, 4};  // "OnL@" or "Loc@"
inline constexpr Field kCallSecurity{7, 6};
inline constexpr Field kCallName{13, 17};
inline constexpr Field kAgeOpen{30, 2};  // " ("
inline constexpr Field kAge{32, 2};
inline constexpr Field kAgeClose{34, 2};  // ") "
inline constexpr Field kUserSecurity{3, 10};
inline constexpr Field kUserName{13, 23};
inline constexpr Field kCity{36, 16};
inline constexpr Field kClock{53, 5};
inline constexpr Field kMinutes{59, 4};
inline constexpr Field kDownloaded{64, 6};
inline constexpr Field kFlags{71, 8};
// The blanks between the columns; with them either kind of entry fills the line.
inline constexpr Field kBlanks[] = {{2, 1}, {52, 1}, {58, 1}, {63, 1}, {70, 1}};
static_assert(layout::fills(kAsciiEntryWidth,
                            {kDay, kBlanks[0], kPrefix, kCallSecurity, kCallName, kAgeOpen, kAge,
                             kAgeClose, kCity, kBlanks[1], kClock, kBlanks[2], kMinutes, kBlanks[3],
                             kDownloaded, kBlanks[4], kFlags}));
static_assert(layout::fills(kAsciiEntryWidth,
                            {kDay, kBlanks[0], kUserSecurity, kUserName, kCity, kBlanks[1], kClock,
                             kBlanks[2], kMinutes, kBlanks[3], kDownloaded, kBlanks[4], kFlags}));
}  // namespace ascii_columns
// The two lines the list opens with.
inline constexpr std::string_view kAsciiListHeaderLine1 =
    "## Security  Name (Age)             From             LogOn Mins Down'd Flags";
inline constexpr std::string_view kAsciiListHeaderLine2 =
    "-- --------- ---------------------- ---------------- ----- ---- ------ --------";

// Adds the call's entry to the ASCII list named by the target's history file,
// trimming the oldest entries; false after reporting why it could not.
bool ADDTOASCHI(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
