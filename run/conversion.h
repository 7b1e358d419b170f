#pragma once
// The conversion of one call: lastcall file, info file, user base, writer,
// info file.

#include <string>

#include "mailer/writer_target.h"

struct Run;

// The writer's target from the run's settings, for the call of `line`.
WriterTarget writerTargetOf(const Run& run, const std::string& historyFile, int line,
                            const std::string& mailerLastcallFile, int fdTask);

// Takes the last call of `line` into run.caller, skips it when the info file
// says it was added already, looks the caller up and hands the call to the
// writer of run.settings.mailerType; the info file is committed with the entry.
bool CONC2MAILE(Run& run, const std::string& lastcallFile, const std::string& historyFile, int line,
                const std::string& mailerLastcallFile, int fdTask);
