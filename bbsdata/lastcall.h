#pragma once
// The last call of a line from the BBS's lastcall file, and the info file that
// remembers which call was added last.

#include <string>

struct Run;

// Fills run.caller, checks the info file, looks the caller up and hands the
// call to the writer of run.settings.mailerType.
bool CONC2MAILE(Run& run, const std::string& lastcallFile, const std::string& historyFile, int line,
                const std::string& mailerLastcallFile, int fdTask);
