/*
 * Shows one line naming the variable to set for a drive, or nothing when the platform code names
 * none.
 */
#include "status/hints.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "status/status_line.h"

void hintUnmappedDrive(StatusContext& run, std::string_view dosName) {
    const std::optional<std::string> variable = platform::unmappedDriveVariable(dosName);
    if (!variable) return;
    // Just the drive, as "C:" from "C:\BBS".
    STDOUT(run, "+ Drive " + std::string(dosName.substr(0, 2)) + " is not mapped: set " +
                    *variable + " to the directory that stands for it");
}
