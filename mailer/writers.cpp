#include "mailer/writers.h"

#include "mailer/ascii_list.h"
#include "mailer/im_fd_history.h"
#include "mailer/mcmail_history.h"

bool writeToMailer(StatusContext& context, int mailerType, const CallerRecord& caller,
                   const WriterTarget& target, bool userDefined) {
    switch (mailerType) {
        case kMcMail:
            return ADDTOMCHIS(context, caller, target, userDefined);
        case kInterMail:
            return ADDTOIMHIS(context, caller, target, userDefined);
        case kFrontDoor:
            return ADDTOFDHIS(context, caller, target, userDefined);
        case kAscii:
            return ADDTOASCHI(context, caller, target, userDefined);
        default:
            return false;
    }
}
