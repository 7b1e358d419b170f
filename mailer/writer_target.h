#pragma once
// Where a writer puts the entry of one call, and what goes with it.

#include <functional>
#include <string>

// The mailer kinds; mailer/mailer_kinds.h holds what each one is.
enum class MailerType { Unknown = 0, McMail = 1, InterMail = 2, FrontDoor = 3, Ascii = 4 };

struct WriterTarget {
    std::string historyFile;     // the inbound history, or the ASCII list
    std::string lastcallerFile;  // InterMail's or FrontDoor's lastcaller file
    int line = 0;                // the BBS line (InterMail's task)
    int task = 0;                // FrontDoor's task number
    std::string headerBytes;     // 8 bytes from the mailer configuration
    int maxEntries = 25;         // of the ASCII list
    // Run once the moment the entry is on disk, before any further status
    // line can end the run: commits the info file with the entry.
    std::function<void()> afterEntry;
};
