/*
 * Looks up the mailer type's row and calls its writer, passing that writer's result back
 * unchanged.
 */
#include "mailer/writers.h"

#include "mailer/mailer_kinds.h"

bool writeToMailer(StatusContext& context, MailerType mailerType, const CallerRecord& caller,
                   const WriterTarget& target, bool userDefined) {
    const std::optional<MailerKind> kind = mailerKindOf(mailerType);
    return kind && kind->write(context, caller, target, userDefined);
}
