#pragma once
// What the POSIX files take from the lookup of DOS-form names: one name
// resolved, and the run's own creates and removes, which the lookup must know.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Resolved {
    std::string path;
    bool unreadable = false;
    // What lstat found at the exact last name, when it found anything.
    std::optional<struct stat> exactEntry;
    // Nothing of the last name's spelling was found: no file is there.
    bool missing = false;
};

// The native path of a DOS-form name (drive letters mapped, each component
// matched in any case); absent for an unmapped drive.
std::optional<Resolved> resolve(std::string_view dosName);
void noteRemoved(const std::string& path);
void noteCreated(const std::string& path);
// Any other create, link, rename or removal by the run in some directory.
void noteDirectoryChanged();
// The path as given, joined to `base` by one slash.
std::string join(const std::string& base, std::string_view component);

}  // namespace platform
