#pragma once
// The writer of the run's mailer type, as both the lastcall converter and
// user-defined mode call it.

#include <string>

#include "bbsdata/caller_record.h"

struct Run;

// False (no writer) for a type other than 1 to 4.
bool writeToMailer(Run& run, int mailerType, const CallerRecord& caller,
                   const std::string& historyFile, int line, const std::string& mailerLastcallFile,
                   int fdTask, bool userDefined);
