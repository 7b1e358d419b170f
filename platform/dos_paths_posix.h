#pragma once
// What the POSIX files take from the lookup of DOS-form names.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

struct Resolved {
    std::string path;
    // A directory on the way could not be listed for want of descriptors:
    // whether the name exists is unknown, not denied.
    bool unreadable = false;
    // Nothing of the last name's spelling was found: no file is there.
    bool missing = false;
    // What the look at the whole name found there, when that was no
    // symbolic link: what a stat of the path gives, without another call.
    std::optional<struct stat> status;
    // The directory of a last name that had to be looked for in any case,
    // when its listing held no temporary file.
    std::optional<std::string> listedClean;
};

// The native path of a DOS-form name (drive letters mapped, each component
// matched in any case); absent for an unmapped drive.
std::optional<Resolved> resolve(const NameResolver& names, std::string_view dosName);
// The native path of a DOS-form name as it is written, through the
// directories the run knows: the path resolve gives when the whole name
// stands there as written. Absent for an unmapped drive.
std::optional<std::string> asWritten(const NameResolver& names, std::string_view dosName);
// The path as given, joined to `base` by one slash.
std::string join(const std::string& base, std::string_view component);

}  // namespace platform
