#pragma once
// The BBS's lastcall file: the last call of a line.

#include <cstdint>
#include <optional>
#include <string>

#include "records/caller_record.h"

struct StatusContext;

// The last call of `line` in the lastcall file; absent after reporting that
// the file is missing, locked, too big or not from this BBS, or that the line
// has no call in it. A read error ends the run.
std::optional<CallerRecord> readLastCall(StatusContext& context, const std::string& lastcallFile,
                                         int line);
// The status lines that show the call.
void reportCall(StatusContext& context, const CallerRecord& caller);
