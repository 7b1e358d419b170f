#pragma once
// Finding the caller in the BBS user base (index of name keys, user data file).

#include <cstdint>
#include <string_view>

#include "bbsdata/caller_record.h"

struct Run;

// The name key: a to z and four CP437 letters upper-cased, then CRC-32/JAMCRC.
std::uint32_t nameKey(std::string_view userName);
// Sets download count and kilobytes when the user is found.
bool USERLOOKUP(Run& run, CallerRecord& caller);
