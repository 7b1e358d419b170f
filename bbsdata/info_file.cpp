/*
 * Reads and renews the info file that holds the raw lastcall record of the call added last. The
 * new record is first written and synced to a temporary file, and the result is reported after
 * PendingInfoFile::commit has tried to rename it. prepareInfoFile prints status lines only on
 * failure and leaves those of a successful write to reportInfoFile. What readInfoFile saw at the
 * name can be passed on to spare a second lookup.
 */
#include "bbsdata/info_file.h"

#include <cstdint>
#include <optional>
#include <string>

#include "bbsdata/lastcall_layout.h"
#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"

std::string infoFileName(const std::string& concordPath, int line) {
    return concordPath + "RELAYDEX." + STRZERO(line, 3);
}

std::string readInfoFile(StatusContext& run, const std::string& name,
                         platform::NameLookup* lookup) {
    platform::OpenFile file;
    const std::optional<std::uint64_t> size = openSizedReported(
        run, name,
        {.missing = "- No infofile about last entry present",
         .driveHint = false,
         .opening = "- Found infofile about last entry to inbound history, checking",
         .locked = "? Unable to open infofile " + name + ", it's locked"},
        file, lookup);
    if (!size) return {};
    // The info file holds one lastcall record.
    if (*size > lastcall_layout::kRecordBytes) {
        // Only a larger file is refused; a shorter one is returned as it is, so the result can
        // have fewer than 140 bytes.
        file.close();
        STDOUT(run, "? Infofile " + name + " is not from Relaydex, skipped");
        return {};
    }
    return readWholeAndClose(run, file, *size, 5, "- Closing lastuser infofile");
}

bool prepareInfoFile(StatusContext& run, const std::string& name, const std::string& rawRecord,
                     PendingInfoFile& info, const platform::NameLookup* found) {
    // True only when the earlier look ran and saw no file; otherwise the path is resolved anew.
    const bool looked = found != nullptr && !found->fileExists;
    const std::optional<std::string> target =
        looked ? found->path : platform::resolvePath(run.names, name);
    // Known before the entry is written: an info file that could not take
    // its name afterwards would leave the call added but not recorded. A name
    // the look just found free is free to take.
    const bool free = looked && !found->directoryExists;
    if (target && (free || platform::canBeReplaced(*target))) {
        info.target = *target;
        info.handle = platform::createTemporary(info.target, info.path, {},
                                                looked ? found->listedClean : std::nullopt);
    }
    // Still closed when the name did not resolve, could not be replaced or got no temporary file:
    // one report serves all three.
    if (!info.isOpen()) {
        STDOUT(run, "+ Creating lastuser infofile");
        STDOUT(run, "? Unable to create infofile " + name + ", it's locked");
        return false;
    }
    // A short write counts as a failure, and the sync is tried only after a full write.
    if (platform::writeFile(run.io, info.handle, rawRecord) < rawRecord.size() ||
        !platform::syncFile(info.handle)) {
        STDOUT(run, "+ Creating lastuser infofile");
        STDOUT(run, "- Writing " + numberText(static_cast<std::int64_t>(rawRecord.size()), 5) +
                        " bytes to file");
        STDOUT(run, "! Error writing to file, exiting...");
        FILEIOERRO(run);
    }
    return true;
}

bool reportInfoFile(StatusContext& run, const std::string& name, const std::string& rawRecord,
                    platform::ReplaceResult committed) {
    STDOUT(run, "+ Creating lastuser infofile");
    if (committed == platform::ReplaceResult::Failed) {
        STDOUT(run, "? Unable to create infofile " + name + ", it's locked");
        return false;
    }
    STDOUT(run, "- Writing " + numberText(static_cast<std::int64_t>(rawRecord.size()), 5) +
                    " bytes to file");
    if (committed == platform::ReplaceResult::NotDurable) {
        STDOUT(run, "! Error writing to file, exiting...");
        FILEIOERRO(run);
    }
    STDOUT(run, "- Closing infofile");
    return true;
}
