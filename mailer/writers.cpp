#include "mailer/writers.h"

#include "mailer/ascii_list.h"
#include "mailer/im_fd_history.h"
#include "mailer/mcmail_history.h"
#include "run/run_settings.h"

bool writeToMailer(Run& run, int mailerType, const CallerRecord& caller,
                   const std::string& historyFile, int line, const std::string& mailerLastcallFile,
                   int fdTask, bool userDefined) {
    switch (mailerType) {
        case kMcMail:
            return ADDTOMCHIS(run, caller, historyFile, line, userDefined);
        case kInterMail:
            return ADDTOIMHIS(run, caller, historyFile, line, mailerLastcallFile, userDefined);
        case kFrontDoor:
            return ADDTOFDHIS(run, caller, historyFile, fdTask, mailerLastcallFile, userDefined);
        case kAscii:
            return ADDTOASCHI(run, caller, historyFile, line, userDefined);
        default:
            return false;
    }
}
