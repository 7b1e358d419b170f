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

#include "mailer/ascii_list.h"
#include "mailer/history_layout.h"
#include "mailer/im_fd_history.h"
#include "mailer/mailer_config.h"
#include "mailer/mcmail_history.h"
#include "mailer/writer_target.h"
#include "records/caller_record.h"

struct StatusContext;

// The name of a file of one BBS line: line one's own name, else the prefix,
// the line's number and the suffix.
struct LineFileName {
    std::string_view lineOne = {};  // empty: the kind keeps no such file
    std::string_view prefix = {};
    std::string_view suffix = {};
    int digits = 0;  // zero-filled to this many; 0: as many as the number has
};

struct MailerKind {
    MailerType type = MailerType::Unknown;
    std::string_view name = {};        // the format's name where the history reader shows it
    std::string_view switchName = {};  // after /TYPE:
    // /TYPE:<name>[:<MaxEntries>]: the switch is known by its start.
    bool takesMaxEntries = false;
    // Holds the mailer's path; empty: the kind the run falls back to when no
    // variable of another is set, with `defaultPath` as its path.
    std::string_view variable = {};
    std::string_view defaultPath = {};
    std::string_view detectedLine = {};  // or, for the fallback, the line saying none was found
    // The mailer's path names its history file itself, not a directory.
    bool pathIsFile = false;
    // Reads the configuration in the mailer's path that names its system
    // directory, where its files are; null: they are in the mailer's path.
    std::optional<FoundConfig> (*readConfig)(StatusContext&, const std::string&) = nullptr;
    int lineOne = 1;                 // the line whose files have line one's names
    bool lineOneUnlessTold = false;  // without a task told, the line is line one
    bool taskInEntries = false;      // the line goes into the history's header and entries
    LineFileName history = {};       // empty for a kind whose path is the file
    LineFileName lastcaller = {};    // of the mailer's own lastcaller file; empty: none
    std::size_t headerSize = 0;      // of the record that opens the history; 0: none
    std::size_t recordSize = 0;      // of one entry; 0: entries are lines of text
    std::size_t lastcallerSize = 0;  // of the record the run writes into the lastcaller file
    bool (*write)(StatusContext&, const CallerRecord&, const WriterTarget&,
                  bool userDefined) = nullptr;
};

// In the order the environment is searched; the fallback comes last.
inline constexpr std::array<MailerKind, 4> kMailerKinds = {{
    {.type = MailerType::McMail,
     .name = "mcmail",
     .switchName = "MCM",
     .variable = "MCM",
     .detectedLine = "+ Detected McMail environment",
     .history = {"MCMAIL1.INH", "MCMAIL", ".INH", 0},
     .recordSize = history_layout::kMcMailEntrySize,
     .write = ADDTOMCHIS},
    {.type = MailerType::InterMail,
     .name = "intermail",
     .switchName = "IM",
     .variable = "IM",
     .detectedLine = "+ Detected InterMail environment",
     .readConfig = GETIMSYS,
     .history = {"INBOUND.HIS", "INBOUND.", "", 3},
     .lastcaller = {"LASTCALL.IM", "LASTCALL.", "", 3},
     .headerSize = history_layout::kImFdHeaderSize,
     .recordSize = history_layout::kImFdEntrySize,
     .lastcallerSize = history_layout::kLastcallerRecordSize,
     .write = ADDTOIMHIS},
    // FrontDoor's task is 0 unless one is told.
    {.type = MailerType::FrontDoor,
     .name = "frontdoor",
     .switchName = "FD",
     .variable = "FD",
     .detectedLine = "+ Detected FrontDoor environment",
     .readConfig = GETFDSYS,
     .lineOne = 0,
     .lineOneUnlessTold = true,
     .taskInEntries = true,
     .history = {"INBOUND.HIS", "INB", ".HIS", 0},
     .lastcaller = {"LASTCALL.FD", "LASTC", ".FD", 0},
     .headerSize = history_layout::kImFdHeaderSize,
     .recordSize = history_layout::kImFdEntrySize,
     .lastcallerSize = history_layout::kLastcallerRecordSize,
     .write = ADDTOFDHIS},
    {.type = MailerType::Ascii,
     .name = "ascii",
     .switchName = "ASC",
     .takesMaxEntries = true,
     .defaultPath = "LASTCALL.ASC",
     .detectedLine = "+ No mailer detected, using ASCII export",
     .pathIsFile = true,
     .write = ADDTOASCHI},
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
