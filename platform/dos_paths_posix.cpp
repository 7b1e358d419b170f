// DOS-form names on POSIX: drive letters mapped through variables, each
// component that does not exist under its exact name matched in any case.
// Nothing is kept between lookups but the directories the run remembers.

#include "platform/dos_paths_posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/files_posix_shared.h"

namespace platform {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The next component of a name, the separators before it skipped; empty at
// the end of the name.
std::string_view takeComponent(std::string_view& rest) {
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end);
    return component;
}

std::string driveVariable(char letter) {
    return std::string("RELAYDEX_DRIVE_") + letter;
}

// The native directory a drive letter stands for; absent when it is not mapped.
// The variable's letter may be written in either case, the upper one wins.
std::optional<std::string> driveDirectory(char letter) {
    for (const char variableLetter : {upperAscii(letter), lowerAscii(letter)}) {
        const char* value = std::getenv(driveVariable(variableLetter).c_str());
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool startsWithDrive(std::string_view name) {
    return name.size() >= 2 && isLetter(name[0]) && name[1] == ':';
}

// The native directory a DOS name starts from: a mapped drive, the root or
// the work directory (empty). Absent for a drive that is not mapped.
std::optional<std::string> startOf(std::string_view& rest) {
    if (startsWithDrive(rest)) {
        std::optional<std::string> drive = driveDirectory(rest[0]);
        if (!drive) return std::nullopt;
        rest.remove_prefix(2);
        return drive;
    }
    return isSeparator(rest[0]) ? std::string("/") : std::string();
}

// The name in `directory` equal to `component` but for ASCII case; with
// several, the smallest, so that the choice does not depend on the
// directory's order.
// `temporaries`: whether the directory holds a temporary file, when it could be listed.
std::optional<std::string> findFolded(const std::string& directory, std::string_view component,
                                      bool& unreadable, bool* temporaries = nullptr) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        unreadable = unreadable || errno == EMFILE || errno == ENFILE;
        return std::nullopt;
    }
    std::optional<std::string> best;
    bool anyTemporary = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (equalsFolded(name, component) && (!best || name < *best)) best = std::string(name);
        anyTemporary = anyTemporary || posix::isTemporaryName(name);
    }
    ::closedir(listing);
    if (temporaries != nullptr) *temporaries = anyTemporary;
    return best;
}

// The directory a name remembered by the run stands for; `key` is the start
// of a name up to one of its directories. The spelling given last wins.
const std::string* rememberedDirectory(const NameResolver& names, const std::string& key) {
    for (auto known = names.directories.rbegin(); known != names.directories.rend(); ++known) {
        if (known->first == key) return &known->second;
    }
    return nullptr;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name split up, and how far the directories the run knows take it.
struct Start {
    std::vector<std::string_view> components;
    std::size_t next = 0;  // the first component the known directories do not cover
    std::string key;       // the name up to there, as the run gave it
    std::string path;      // the native directory that stands for it
};

std::optional<Start> knownStart(const NameResolver& names, std::string_view dosName) {
    if (dosName.empty()) return std::nullopt;
    std::string_view rest = dosName;
    std::optional<std::string> start = startOf(rest);
    if (!start) return std::nullopt;
    Start known;
    for (std::string_view component; !(component = takeComponent(rest)).empty();) {
        known.components.push_back(component);
    }
    known.key = *start;
    // The key grows by each component that is tried, and is cut back to
    // where the remembered directories end.
    const std::string* deepest = nullptr;
    for (; known.next + 1 < known.components.size(); ++known.next) {
        const std::size_t before = known.key.size();
        known.key += '/';
        known.key.append(known.components[known.next]);
        const std::string* directory = rememberedDirectory(names, known.key);
        if (directory == nullptr) {
            known.key.resize(before);
            break;
        }
        deepest = directory;
    }
    known.path = deepest != nullptr ? *deepest : std::move(*start);
    return known;
}

// As join, component after component, up to but not including `end`.
std::string exactOf(const Start& known, std::size_t end) {
    std::string exact = known.path;
    for (std::size_t i = known.next; i < end; ++i) {
        if (!exact.empty() && exact.back() != '/') exact += '/';
        exact.append(known.components[i]);
    }
    return exact;
}

}  // namespace

std::optional<std::string> asWritten(const NameResolver& names, std::string_view dosName) {
    std::optional<Start> known = knownStart(names, dosName);
    if (!known) return std::nullopt;
    return exactOf(*known, known->components.size());
}

std::optional<Resolved> resolve(const NameResolver& names, std::string_view dosName) {
    std::optional<Start> known = knownStart(names, dosName);
    if (!known) return std::nullopt;
    const std::vector<std::string_view>& components = known->components;
    std::size_t next = known->next;
    std::string& key = known->key;
    // Usually every name is there as written: one look for the whole.
    std::string exact = exactOf(*known, components.size());
    Resolved resolved;
    std::string& path = resolved.path;
    path = known->path;
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) {
        path = std::move(exact);
        if (!S_ISLNK(st.st_mode)) resolved.status = st;
        return resolved;
    }
    // A missing last name in a directory that is there as written: each
    // directory on the way is there as written too, so only the last name is
    // looked for in any case.
    bool asWritten = true;
    if (next + 1 < components.size()) {
        const std::string directory = exactOf(*known, components.size() - 1);
        if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (; next + 1 < components.size(); ++next) {
                path = join(path, components[next]);
                key += '/';
                key.append(components[next]);
                names.directories.emplace_back(key, path);
            }
        }
    }
    // Else each component in turn; the last one as written is known missing
    // while all before it were found as written. Only directories found are
    // remembered.
    bool found = true;
    for (; next < components.size(); ++next) {
        const bool last = next + 1 == components.size();
        exact = join(path, components[next]);
        if (!(last && asWritten) && ::lstat(exact.c_str(), &st) == 0) {
            path = std::move(exact);
        } else {
            asWritten = false;
            bool temporaries = true;
            std::optional<std::string> folded = findFolded(
                path, components[next], resolved.unreadable, last ? &temporaries : nullptr);
            if (!temporaries) resolved.listedClean = path.empty() ? std::string(".") : path;
            found = found && folded;
            resolved.missing = last && !folded && !resolved.unreadable;
            path = folded ? join(path, *folded) : std::move(exact);
        }
        key += '/';
        key.append(components[next]);
        if (found && !last) names.directories.emplace_back(key, path);
    }
    if (path.empty()) return std::nullopt;
    return resolved;
}

std::string join(const std::string& base, std::string_view component) {
    if (base.empty()) return std::string(component);
    if (base.back() == '/') return base + std::string(component);
    return base + "/" + std::string(component);
}

// Each directory of the path, under the key resolve() builds for the DOS
// form of the same text in upper case, stands for the spelling written here.
void rememberSpelling(NameResolver& names, std::string_view nativeDirectory) {
    std::string_view rest = nativeDirectory;
    if (rest.empty()) return;
    std::optional<std::string> start = startOf(rest);
    if (!start) return;
    std::vector<std::pair<std::string, std::string>> found;
    std::string key = *start;
    std::string path = std::move(*start);
    for (std::string_view component; !(component = takeComponent(rest)).empty();) {
        key += '/';
        for (const char c : component) key += upperAscii(c);
        path = join(path, component);
        found.emplace_back(key, path);
    }
    // A file's name (the ASCII list's, say) gives the spelling of its directory.
    if (found.empty()) return;
    if (!isDirectory(found.back().second)) {
        found.pop_back();
        if (found.empty() || !isDirectory(found.back().second)) return;
    }
    for (auto& spelling : found) names.directories.push_back(std::move(spelling));
}

std::optional<std::string> resolvePath(const NameResolver& names, std::string_view dosName) {
    std::optional<Resolved> resolved = resolve(names, dosName);
    if (!resolved) return std::nullopt;
    return std::move(resolved->path);
}

std::optional<std::string> unmappedDriveVariable(std::string_view dosName) {
    if (!startsWithDrive(dosName) || driveDirectory(dosName[0])) return std::nullopt;
    return driveVariable(upperAscii(dosName[0]));
}

}  // namespace platform
