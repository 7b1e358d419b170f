#pragma once
// The plain-text lastcaller list, kept at the target's number of entries.

#include "bbsdata/caller_record.h"
#include "mailer/writer_target.h"

struct StatusContext;

// Adds the call's entry to the ASCII list named by the target's history file,
// trimming the oldest entries; false after reporting why it could not.
bool ADDTOASCHI(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
