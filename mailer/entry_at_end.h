#pragma once
// A run killed after its entry reached a history, before the info file took
// its name, must not add the call a second time: the next run finds the very
// entry at the end of the history and records it instead. A power cut may
// also keep only the first part of an entry; the run then completes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailer/whole_write.h"
#include "mailer/writer_target.h"
#include "platform/open_file.h"

struct StatusContext;

namespace mailer {

// How many of the last entries of a history are looked at for the call a
// run is about to add: other lines may have added theirs after it.
inline constexpr std::size_t kEntriesLookedBack = 64;
// A torn entry is only taken for the start of the run's own when at least
// this much of it is there: a few bytes alike could be anything.
inline constexpr std::size_t kLeastTornBytes = 16;

// What the end of a history says of the entry a run is about to add.
struct EntryAtEnd {
    bool found = false;         // among the last entries already
    std::size_t tornBytes = 0;  // the file ends in the first so many bytes of it
};

// `tail`: the last bytes of a file of `fileSize` bytes that holds records of
// the entry's size from its start (a header, where there is one, is the size
// of a record).
EntryAtEnd entryAtEnd(std::string_view tail, std::uint64_t fileSize, std::string_view entry);

struct AppendPlan {
    enum Kind {
        Append,      // `bytes` still go to the end
        Found,       // the entry is there, on the disk, and committed
        SyncFailed,  // the entry is there but could not be put on the disk
    } kind = Append;
    std::string_view bytes;
};

// Where `entry` stands at the end of the open `file`, which holds records of
// the entry's size; `shownName` names the file in the status line.
AppendPlan planAppend(StatusContext& context, EntryCommit& commit, const platform::OpenFile& file,
                      std::string_view entry, const WriterTarget& target,
                      const std::string& shownName);

// Appends `entry` to the open history `file` as planAppend plans it (the
// rest of it, or nothing where it is there already), with its status line;
// a write or sync that fails ends the run.
void appendToHistory(StatusContext& context, EntryCommit& commit, platform::OpenFile& file,
                     std::string_view entry, const WriterTarget& target,
                     const std::string& shownName);

// The same for a list of CR LF lines (`entryLine` with its CR LF).
AppendPlan planLineAppend(StatusContext& context, EntryCommit& commit,
                          const platform::OpenFile& file, std::string_view entryLine,
                          const WriterTarget& target, const std::string& shownName);

// What the last bytes `tail` of a list say of `entryLine`: whether it is
// one of the last lines, or the list ends in a first part of it.
// `tailIsWholeFile`: the first line of the tail is a whole line.
EntryAtEnd lineAtEnd(std::string_view tail, bool tailIsWholeFile, std::string_view entryLine);

}  // namespace mailer
