#pragma once
// The writer of the run's mailer type, as both the lastcall converter and
// user-defined mode call it.

#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// Hands the call to the writer of `mailerType`; false (no writer) for a type
// without a row in the mailer kinds.
bool writeToMailer(StatusContext& context, MailerType mailerType, const CallerRecord& caller,
                   const WriterTarget& target, bool userDefined);
