#include "mailer/entry_at_end.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/text.h"
#include "mailer/caller_fields.h"
#include "platform/files.h"
#include "status/program_exit.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace mailer {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The last bytes of an open file, and whether they begin with the file.
struct Tail {
    std::string bytes;
    bool wholeFile = false;
};

// At most the last `count` bytes of the open file of `fileSize` bytes;
// absent when they cannot be read.
std::optional<Tail> tailOf(platform::NativeHandle handle, std::uint64_t fileSize,
                           std::uint64_t count) {
    const std::uint64_t start = fileSize > count ? fileSize - count : 0;
    const auto bytes = static_cast<std::size_t>(fileSize - start);
    Tail tail{platform::readAt(handle, start, bytes), start == 0};
    if (tail.bytes.size() != bytes) return std::nullopt;
    return tail;
}

// The entry found is put on the disk, name and all, before the info file
// records it: the run that wrote it may have been killed before its syncs.
AppendPlan commitFound(StatusContext& run, EntryCommit& commit, const platform::OpenFile& file,
                       const WriterTarget& target, const std::string& shownName) {
    STDOUT(run, "? Last call on line " + numberText(target.line, 3) + " found in " + shownName +
                    ", not added again");
    const std::optional<std::string> path = platform::resolvePath(run.names, target.historyFile);
    if (!platform::syncFile(file.handle) || !path ||
        !platform::syncDirectoryOf(*path, file.handle)) {
        return {AppendPlan::SyncFailed, {}};
    }
    commit.entryWritten();
    return {AppendPlan::Found, {}};
}

// Reads the last `lookBack` bytes of the open target and plans by what
// `atEnd` finds there of `entry`. Only a call from the lastcall file is
// looked for; a tail that cannot be read finds nothing.
template <typename AtEnd>
AppendPlan planWith(StatusContext& run, EntryCommit& commit, const platform::OpenFile& file,
                    std::string_view entry, const WriterTarget& target,
                    const std::string& shownName, std::uint64_t lookBack, AtEnd atEnd) {
    if (!commit.recordsTheCall()) return {AppendPlan::Append, entry};
    const std::uint64_t size = platform::handleSize(file.handle).value_or(0);
    const std::optional<Tail> tail = tailOf(file.handle, size, lookBack);
    if (!tail) return {AppendPlan::Append, entry};
    const EntryAtEnd found = atEnd(*tail, size);
    if (found.found) return commitFound(run, commit, file, target, shownName);
    if (found.tornBytes > 0) {
        STDOUT(run, "? Last call on line " + numberText(target.line, 3) + " cut short at end of " +
                        shownName + ", completing it");
        return {AppendPlan::Append, entry.substr(found.tornBytes)};
    }
    return {AppendPlan::Append, entry};
}

}  // namespace

EntryAtEnd entryAtEnd(std::string_view tail, std::uint64_t fileSize, std::string_view entry) {
    EntryAtEnd result;
    const std::size_t size = entry.size();
    if (size == 0 || tail.size() > fileSize) return result;
    const auto part = static_cast<std::size_t>(fileSize % size);
    if (part > tail.size()) return result;
    for (std::size_t k = 1; k <= kEntriesLookedBack && part + k * size <= tail.size(); ++k) {
        if (tail.substr(tail.size() - part - k * size, size) == entry) {
            result.found = true;
            return result;
        }
    }
    if (part >= kLeastTornBytes && tail.substr(tail.size() - part) == entry.substr(0, part)) {
        result.tornBytes = part;
    }
    return result;
}

AppendPlan planAppend(StatusContext& run, EntryCommit& commit, const platform::OpenFile& file,
                      std::string_view entry, const WriterTarget& target,
                      const std::string& shownName) {
    return planWith(
        run, commit, file, entry, target, shownName,
        (kEntriesLookedBack + 1) * std::uint64_t{entry.size()},
        [&](const Tail& tail, std::uint64_t size) { return entryAtEnd(tail.bytes, size, entry); });
}

void appendToHistory(StatusContext& run, EntryCommit& commit, platform::OpenFile& file,
                     std::string_view entry, const WriterTarget& target,
                     const std::string& shownName) {
    const AppendPlan plan = planAppend(run, commit, file, entry, target, shownName);
    if (plan.kind == AppendPlan::Append) {
        STDOUT(run, "- Writing " + digits(plan.bytes.size()) + " bytes to file");
    }
    if (plan.kind == AppendPlan::SyncFailed ||
        (plan.kind == AppendPlan::Append && !appendEntry(run.io, commit, file, plan.bytes))) {
        STDOUT(run, "! Error while writing to file, exiting...");
        FILEIOERRO(run);
    }
}

EntryAtEnd lineAtEnd(std::string_view tail, bool tailIsWholeFile, std::string_view entryLine) {
    EntryAtEnd result;
    if (entryLine.empty()) return result;
    const std::size_t lastEnd = tail.rfind(kLineEnd);
    std::size_t end = lastEnd == std::string_view::npos ? 0 : lastEnd + kLineEnd.size();
    // The bytes after the last line end: the start of a line cut short.
    const std::string_view part = tail.substr(end);
    for (std::size_t k = 0; k < kEntriesLookedBack && end > 0; ++k) {
        // The line before ends at least one CR LF before this one's.
        const std::size_t before = end >= 2 * kLineEnd.size()
                                       ? tail.rfind(kLineEnd, end - 2 * kLineEnd.size())
                                       : std::string_view::npos;
        const bool first = before == std::string_view::npos;
        // A line that began before the tail is not known whole.
        if (first && !tailIsWholeFile) break;
        const std::size_t start = first ? 0 : before + kLineEnd.size();
        if (tail.substr(start, end - start) == entryLine) {
            result.found = true;
            return result;
        }
        end = start;
    }
    if (part.size() >= kLeastTornBytes && part.size() < entryLine.size() &&
        entryLine.substr(0, part.size()) == part) {
        result.tornBytes = part.size();
    }
    return result;
}

AppendPlan planLineAppend(StatusContext& run, EntryCommit& commit, const platform::OpenFile& file,
                          std::string_view entryLine, const WriterTarget& target,
                          const std::string& shownName) {
    // The lines looked at may be longer than an entry; twice its size each is plenty.
    return planWith(run, commit, file, entryLine, target, shownName,
                    (kEntriesLookedBack + 1) * 2 * std::uint64_t{entryLine.size()},
                    [&](const Tail& tail, std::uint64_t) {
                        return lineAtEnd(tail.bytes, tail.wholeFile, entryLine);
                    });
}

}  // namespace mailer
