#pragma once
// The plain-text lastcaller list kept at run.settings.asciiMaxEntries entries.

#include <string>

#include "bbsdata/caller_record.h"

struct Run;

bool ADDTOASCHI(Run& run, const CallerRecord& caller, const std::string& fileName, int line,
                bool userDefined);
