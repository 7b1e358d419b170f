#pragma once
// InterMail's and FrontDoor's lastcaller file and inbound history.

#include <cstdint>
#include <string>

#include "bbsdata/caller_record.h"

struct Run;

// The 12-byte date-time record: six 16-bit words year, month, day, h, m, s.
std::string UNIX2BORLA(std::uint32_t stamp);
bool TOFDIMLAST(Run& run, const CallerRecord& caller, const std::string& lastcallerFile, int unused,
                bool userDefined);
bool ADDTOIMHIS(Run& run, const CallerRecord& caller, const std::string& historyFile,
                int taskNumber, const std::string& lastcallerFile, bool userDefined);
bool ADDTOFDHIS(Run& run, const CallerRecord& caller, const std::string& historyFile, int fdTask,
                const std::string& lastcallerFile, bool userDefined);
