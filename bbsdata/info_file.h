#pragma once
// The info file of a line: the raw record of the call added last, so that a
// second run for the same call adds nothing.

#include <string>

#include "platform/files.h"
#include "platform/open_file.h"

struct StatusContext;

// The info file's name for `line` in the BBS directory `concordPath`.
std::string infoFileName(const std::string& concordPath, int line);

// The raw record of the call added last, or "" when the info file gives none.
// `lookup` receives what the look at its name found, for prepareInfoFile.
std::string readInfoFile(StatusContext& context, const std::string& name,
                         platform::NameLookup* lookup = nullptr);

// The info file's new content, written and on the disk before the entry is
// added, so that only a rename is left to do once the entry is in.
struct PendingInfoFile : platform::TemporaryFile {
    std::string target;  // the info file's own name; a link there is replaced, not followed
    // Moves the new content into place and puts its name on the disk;
    // `directoryHandle`: the BBS directory, when the run holds it open.
    platform::ReplaceResult commit(platform::NativeHandle directoryHandle) {
        return replace(target, directoryHandle, /*dataSynced=*/true);
    }
};

// Writes `rawRecord` into `info`'s temporary file. False after reporting that
// the info file cannot be written; a write error ends the run. `found`: what
// readInfoFile's look found, in the same turn: where no info file was, its
// name need not be looked up again.
bool prepareInfoFile(StatusContext& context, const std::string& name, const std::string& rawRecord,
                     PendingInfoFile& info, const platform::NameLookup* found = nullptr);

// The status lines of the info file once the entry is added; false (after
// reporting it) when it could not take its name. A name that could not be
// put on the disk ends the run as a write error does.
bool reportInfoFile(StatusContext& context, const std::string& name, const std::string& rawRecord,
                    platform::ReplaceResult committed);
