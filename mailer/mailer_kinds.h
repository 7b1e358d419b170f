#pragma once
// The facts of each mailer kind, one row each: how the command line and the
// environment name it, where its files are and how they are named, its
// records and its writer. The run, the help text and the writers go through
// these rows; a new kind is a new row.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/caller_record.h"
#include "mailer/ascii_list.h"
#include "mailer/history_layout.h"
#include "mailer/im_fd_history.h"
#include "mailer/mailer_config.h"
#include "mailer/mcmail_history.h"
#include "mailer/writer_target.h"

struct StatusContext;

// The name of a file of one BBS line: line one's own name, else the prefix,
// the line's number and the suffix.
struct LineFileName {
    std::string_view lineOne;  // empty: the kind keeps no such file
    std::string_view prefix;
    std::string_view suffix;
    int digits = 0;  // zero-filled to this many; 0: as many as the number has
};

struct MailerKind {
    MailerType type;
    std::string_view name;        // the format's name where the history reader shows it
    std::string_view switchName;  // after /TYPE:
    // /TYPE:<name>[:<MaxEntries>]: the switch is known by its start.
    bool takesMaxEntries;
    // Holds the mailer's path; empty: the kind the run falls back to when no
    // variable of another is set, with `defaultPath` as its path.
    std::string_view variable;
    std::string_view defaultPath;
    std::string_view detectedLine;  // or, for the fallback, the line saying none was found
    // The mailer's path names its history file itself, not a directory.
    bool pathIsFile;
    // Reads the configuration in the mailer's path that names its system
    // directory, where its files are; null: they are in the mailer's path.
    std::optional<FoundConfig> (*readConfig)(StatusContext&, const std::string&);
    int lineOne;              // the number of the line whose files have line one's names
    bool lineOneUnlessTold;   // without a task told, the line is line one, not the task's 1
    bool taskInEntries;       // the line goes into the history's header and entries
    LineFileName history;     // empty for a kind whose path is the file
    LineFileName lastcaller;  // of the mailer's own lastcaller file
    std::size_t headerSize;   // of the record that opens the history; 0: none
    std::size_t recordSize;   // of one entry; 0: entries are lines of text
    std::size_t lastcallerSize;
    bool (*write)(StatusContext&, const CallerRecord&, const WriterTarget&, bool userDefined);
};

// In the order the environment is searched; the fallback comes last.
inline constexpr std::array<MailerKind, 4> kMailerKinds = {{
    {MailerType::McMail,
     "mcmail",
     "MCM",
     false,
     "MCM",
     "",
     "+ Detected McMail environment",
     false,
     nullptr,
     1,
     false,
     false,
     {"MCMAIL1.INH", "MCMAIL", ".INH", 0},
     {},
     0,
     history_layout::kMcMailEntrySize,
     0,
     ADDTOMCHIS},
    {MailerType::InterMail,
     "intermail",
     "IM",
     false,
     "IM",
     "",
     "+ Detected InterMail environment",
     false,
     GETIMSYS,
     1,
     false,
     false,
     {"INBOUND.HIS", "INBOUND.", "", 3},
     {"LASTCALL.IM", "LASTCALL.", "", 3},
     history_layout::kImFdHeaderSize,
     history_layout::kImFdEntrySize,
     history_layout::kLastcallerRecordSize,
     ADDTOIMHIS},
    {MailerType::FrontDoor,
     "frontdoor",
     "FD",
     false,
     "FD",
     "",
     "+ Detected FrontDoor environment",
     false,
     GETFDSYS,
     0,
     true,
     true,
     {"INBOUND.HIS", "INB", ".HIS", 0},
     {"LASTCALL.FD", "LASTC", ".FD", 0},
     history_layout::kImFdHeaderSize,
     history_layout::kImFdEntrySize,
     history_layout::kLastcallerRecordSize,
     ADDTOFDHIS},
    {MailerType::Ascii,
     "ascii",
     "ASC",
     true,
     "",
     "LASTCALL.ASC",
     "+ No mailer detected, using ASCII export",
     true,
     nullptr,
     1,
     false,
     false,
     {},
     {},
     0,
     0,
     0,
     ADDTOASCHI},
}};

// The row of a kind; absent for Unknown or a value that is none.
std::optional<MailerKind> mailerKindOf(MailerType type);
// The row of the format named `name` as the history reader names it.
std::optional<MailerKind> mailerKindNamed(std::string_view name);
// The row of the kind typed after /TYPE: (upper case, without blanks around).
std::optional<MailerKind> mailerKindOfSwitch(std::string_view typed);
// "MCM|IM|FD|ASC": the switch names, for the help text.
std::string mailerSwitchChoices();

// The file's name for `line`; line one's when `lineOne`.
std::string lineFileName(const LineFileName& naming, int line, bool lineOne);
// Whether the upper-case `name` is a name `lineFileName` gives, for some line.
bool isLineFileName(const LineFileName& naming, std::string_view name);
