// DOS-form names on POSIX: drive letters mapped through variables, each
// component matched in any case, directories looked up and listed once per run.

#include "platform/dos_paths_posix.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/directory_listing_posix.h"
#include "platform/files.h"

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

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool entryExists(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

// What a listing found for a component.
struct Folded {
    std::optional<std::string> name;
    // The directory could not be read for want of descriptors: whether the
    // name exists is unknown, not denied.
    bool unreadable = false;
};

// The variable that maps drive `letter`, with the letter as given.
std::string driveVariable(char letter) {
    return std::string("RELAYDEX_DRIVE_") + letter;
}

// The native directory a drive letter stands for; absent when it is not mapped.
// The variable's letter may be written in either case, the upper one wins.
std::optional<std::string> driveDirectory(char letter) {
    for (const char variableLetter : {foldAscii(letter), lowerAscii(letter)}) {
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

// Within a run the directories of its files do not move: each is looked up
// once. The last component of a name is looked up every time, since the run
// itself creates, deletes and renames files.
struct Lookups {
    std::mutex lock;
    // Native base and the DOS components so far, joined by '/': the existing
    // directory they name.
    std::unordered_map<std::string, std::string> directories;
    // The native directories found so far, however they were spelt.
    std::unordered_set<std::string> foundDirectories;
    // Files this run deleted or renamed away under their exact name: a file
    // of the same name in another case is a different file, left alone.
    std::unordered_set<std::string> removed;
    // The name last found under its exact spelling, for the open that
    // usually follows its check; used once. Key as for `directories`, then
    // the whole name.
    std::string lastFoundKey;
    std::string lastFoundPath;
    // Directory listings, by the directory as it was listed. A change the run
    // makes in any directory drops them all (few changes, and a directory may
    // be reached under more than one name).
    std::unordered_map<std::string, Listing> listings;

    // After a change the run made in a directory; the lock held.
    void forgetWhatChanged() {
        lastFoundKey.clear();
        listings.clear();
    }
};

Lookups& lookups() {
    static Lookups instance;
    return instance;
}

// A directory listed again only when it changed: one stat in place of a
// listing. What another process adds meanwhile, in any case, is still found.
Folded findFolded(const std::string& directory, std::string_view component) {
    Folded found;
    Lookups& all = lookups();
    {
        const std::lock_guard guard(all.lock);
        if (auto known = all.listings.find(directory);
            known != all.listings.end() && stillCurrent(directory, known->second)) {
            found.name = pickFolded(known->second.names, component);
            return found;
        }
    }
    std::optional<Listing> listing = readListing(directory, found.unreadable);
    if (!listing) return found;
    found.name = pickFolded(listing->names, component);
    if (!listing->keepable) return found;
    const std::lock_guard guard(all.lock);
    all.listings.insert_or_assign(directory, std::move(*listing));
    return found;
}

// `component` in the native directory `base`: the exact name if it exists,
// else a name differing only in case, else the exact name. `exists` tells
// whether the returned name was seen.
std::string resolveComponent(const std::string& base, std::string_view component, bool lastOne,
                             bool& exists, bool& unreadable,
                             std::optional<struct stat>* exactEntry = nullptr,
                             bool* missing = nullptr) {
    std::string exact = join(base, component);
    struct stat st {};
    exists = entryExists(exact, st);
    if (exists) {
        if (exactEntry != nullptr) *exactEntry = st;
        return exact;
    }
    if (lastOne) {
        Lookups& all = lookups();
        const std::lock_guard guard(all.lock);
        if (all.removed.contains(exact)) {
            if (missing != nullptr) *missing = true;
            return exact;
        }
    }
    Folded folded = findFolded(base, component);
    if (folded.unreadable) unreadable = true;
    if (!folded.name) {
        if (missing != nullptr && !folded.unreadable) *missing = true;
        return exact;
    }
    exists = true;
    return join(base, *folded.name);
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

// The name found under its exact spelling by the check just before, once.
std::optional<std::string> takeLastFound(const std::string& nameKey) {
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    if (all.lastFoundKey.empty() || all.lastFoundKey != nameKey) return std::nullopt;
    all.lastFoundKey.clear();
    return std::move(all.lastFoundPath);
}

// A directory on the way, from what this run saw of it before when it can.
// Only a directory that exists is remembered, and what lies below it.
void enterDirectory(Resolved& resolved, const std::string& key, std::string_view component,
                    bool& remember) {
    std::string& base = resolved.path;
    if (remember) {
        Lookups& all = lookups();
        const std::lock_guard guard(all.lock);
        if (auto known = all.directories.find(key); known != all.directories.end()) {
            base = known->second;
            return;
        }
        // Reached before under another spelling of the name.
        if (std::string exact = join(base, component); all.foundDirectories.contains(exact)) {
            base = std::move(exact);
            all.directories.emplace(key, base);
            return;
        }
    }
    bool exists = false;
    base = resolveComponent(base, component, false, exists, resolved.unreadable);
    remember = remember && exists;
    if (remember) {
        Lookups& all = lookups();
        const std::lock_guard guard(all.lock);
        all.directories.emplace(key, base);
        all.foundDirectories.insert(base);
    }
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<Resolved> resolve(std::string_view dosName) {
    if (dosName.empty()) return std::nullopt;
    std::string_view rest = dosName;
    std::optional<std::string> start = startOf(rest);
    if (!start) return std::nullopt;
    Resolved resolved;
    std::string& base = resolved.path;
    base = *start;
    std::string key = base;
    std::string nameKey = base;
    nameKey += '\0';
    nameKey.append(rest);
    if (std::optional<std::string> found = takeLastFound(nameKey)) {
        resolved.path = std::move(*found);
        return resolved;
    }
    bool remember = true;
    for (std::string_view component; !(component = takeComponent(rest)).empty();) {
        std::string_view after = rest;
        if (takeComponent(after).empty()) {
            bool exists = false;
            base = resolveComponent(base, component, true, exists, resolved.unreadable,
                                    &resolved.exactEntry, &resolved.missing);
            break;
        }
        key += '/';
        key.append(component);
        enterDirectory(resolved, key, component, remember);
    }
    if (base.empty()) return std::nullopt;
    if (resolved.exactEntry) {
        Lookups& all = lookups();
        const std::lock_guard guard(all.lock);
        all.lastFoundKey = std::move(nameKey);
        all.lastFoundPath = base;
    }
    return resolved;
}

// Each directory of the path, under the key resolve() builds for the DOS
// form of the same text, stands for the spelling written here: a path the
// run upper-cases (CONCORD=/srv/bbs) then needs no listing of / and /srv.
void rememberSpelling(std::string_view nativeDirectory) {
    std::string_view rest = nativeDirectory;
    if (rest.empty()) return;
    std::optional<std::string> start = startOf(rest);
    if (!start) return;
    std::vector<std::pair<std::string, std::string>> found;
    std::string key = *start;
    std::string path = std::move(*start);
    for (std::string_view component; !(component = takeComponent(rest)).empty();) {
        key += '/';
        for (const char c : component) key += foldAscii(c);
        path = join(path, component);
        found.emplace_back(key, path);
    }
    // A file's name (the ASCII list's, say) gives the spelling of its directory.
    if (found.empty()) return;
    if (!isDirectory(found.back().second)) {
        found.pop_back();
        if (found.empty() || !isDirectory(found.back().second)) return;
    }
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    for (auto& [directoryKey, directory] : found) {
        all.foundDirectories.insert(directory);
        all.directories.insert_or_assign(std::move(directoryKey), std::move(directory));
    }
}

void noteRemoved(const std::string& path) {
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    all.removed.insert(path);
    all.forgetWhatChanged();
}

void noteCreated(const std::string& path) {
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    all.removed.erase(path);
    all.forgetWhatChanged();
}

void noteDirectoryChanged() {
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    all.forgetWhatChanged();
}

std::string join(const std::string& base, std::string_view component) {
    if (base.empty()) return std::string(component);
    if (base.back() == '/') return base + std::string(component);
    return base + "/" + std::string(component);
}

std::optional<std::string> resolvePath(std::string_view dosName) {
    std::optional<Resolved> resolved = resolve(dosName);
    if (!resolved) return std::nullopt;
    return std::move(resolved->path);
}

void forgetResolvedPaths() {
    Lookups& all = lookups();
    const std::lock_guard guard(all.lock);
    all.directories.clear();
    all.foundDirectories.clear();
    all.removed.clear();
    all.forgetWhatChanged();
}

std::optional<std::string> unmappedDriveVariable(std::string_view dosName) {
    if (!startsWithDrive(dosName) || driveDirectory(dosName[0])) return std::nullopt;
    return driveVariable(foldAscii(dosName[0]));
}

}  // namespace platform
