#pragma once
// Finding the caller in the BBS user base (index of name keys, user data file).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "records/caller_record.h"

struct StatusContext;

// The name key: a to z and four CP437 letters upper-cased, then CRC-32/JAMCRC.
std::uint32_t nameKey(std::string_view userName);
// Looks the caller up in the user base of `concordPath` (index, then user
// record); sets download count and kilobytes when the user is found.
bool USERLOOKUP(StatusContext& context, const std::string& concordPath, CallerRecord& caller);
// Position of the first entry of the open index `handle` (`size` bytes) that
// carries `key`, with the progress window shown meanwhile. A short read closes
// the handle (leaving it invalid), removes the window and ends the run; an index cut
// short while it is read is such a case.
std::optional<std::int64_t> scanUserIndex(StatusContext& context, platform::NativeHandle& handle,
                                          std::uint64_t size, std::uint32_t key);
