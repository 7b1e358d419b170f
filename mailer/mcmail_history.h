#pragma once
// McMail's inbound history: one 202-byte entry appended per call.

#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// Appends the call's entry to McMail's history of the target; false after
// reporting that it is missing or locked. A write error ends the run.
bool ADDTOMCHIS(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
