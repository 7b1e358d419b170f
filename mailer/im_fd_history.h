#pragma once
// InterMail's and FrontDoor's lastcaller file and inbound history.

#include <cstdint>
#include <string>

#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// The 12-byte date-time record: six 16-bit words year, month, day, h, m, s.
std::string UNIX2BORLA(std::uint32_t stamp);
// Overwrites the record at the start of the target's lastcaller file; false
// after reporting that it is missing or locked. A write error ends the run.
bool TOFDIMLAST(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
// The lastcaller file, then the entry in InterMail's history (created with
// its header when missing); false after reporting why it could not.
bool ADDTOIMHIS(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
// The same for FrontDoor, whose entry and header carry the target's task.
bool ADDTOFDHIS(StatusContext& context, const CallerRecord& caller, const WriterTarget& target,
                bool userDefined);
