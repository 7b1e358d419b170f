#pragma once
// McMail's inbound history: one 202-byte entry appended per call.

#include <string>

#include "bbsdata/caller_record.h"

struct Run;

bool ADDTOMCHIS(Run& run, const CallerRecord& caller, const std::string& historyFile, int line,
                bool userDefined);
