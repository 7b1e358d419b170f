/*
 * Opens and reads files while telling the user each step through status lines. openSizedReported
 * builds on openReported and adds the size, which readWholeAndClose then takes as the number of
 * bytes it must get. A failed opening is returned to the caller, but a failed read ends the run.
 */
#include "status/reported_file.h"

#include "codecs/shared_open.h"
#include "codecs/text.h"
#include "status/hints.h"
#include "status/program_exit.h"
#include "status/status_context.h"
#include "status/status_line.h"

platform::NativeHandle openSharedForReading(const platform::NameResolver& names,
                                            const std::string& path) {
    return SOPEN(names, path, 0);
}

platform::NativeHandle openSharedForUpdate(const platform::NameResolver& names,
                                           const std::string& path) {
    return SOPEN(names, path, 2);
}

bool openReported(StatusContext& run, const std::string& path, const OpeningLines& lines,
                  platform::OpenFile& file, FileOpener open, platform::NameLookup* lookup) {
    // The file is usually there: opened first, it needs no look of its own,
    // and only a failed open asks whether it was missing. A caller that wants
    // the look gets it before the open.
    if (lookup != nullptr) {
        *lookup = platform::lookUpName(run.names, path);
    } else {
        file.handle = open(run.names, path);
    }
    // An open handle proves that the file exists, so the name is checked only after a failed open
    // or when the caller asked for the lookup.
    const bool exists =
        file.isOpen() ||
        (lookup != nullptr ? lookup->fileExists : platform::fileExists(run.names, path));
    if (!exists) {
        STDOUT(run, lines.missing);
        if (lines.driveHint) hintUnmappedDrive(run, path);
        return false;
    }
    STDOUT(run, lines.opening);
    // Without a lookup the open was already tried above and is not repeated; a failure there shows
    // as locked below.
    if (lookup != nullptr) file.handle = open(run.names, path);
    if (!file.isOpen()) {
        STDOUT(run, lines.locked);
        return false;
    }
    return true;
}

std::optional<std::uint64_t> openSizedReported(StatusContext& run, const std::string& path,
                                               const OpeningLines& lines, platform::OpenFile& file,
                                               platform::NameLookup* lookup) {
    if (!openReported(run, path, lines, file, openSharedForReading, lookup)) return std::nullopt;
    const std::optional<std::uint64_t> size = file.size();
    if (!size) {
        // Closed here because the caller gets no size and should find no open file either.
        file.close();
        STDOUT(run, lines.locked);
    }
    return size;
}

void endOnReadError(StatusContext& run, platform::OpenFile& file) {
    file.close();
    STDOUT(run, "! Error reading file, exiting...");
    FILEIOERRO(run);
}

std::string readWholeAndClose(StatusContext& run, platform::OpenFile& file, std::uint64_t size,
                              int sizeWidth, std::string_view closing) {
    STDOUT(run, "- Reading " + numberText(static_cast<std::int64_t>(size), sizeWidth) +
                    " bytes from file");
    // Made at full length first, since the read fills it in place.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const platform::ReadResult got =
        platform::readFile(run.io, file.handle, bytes.data(), bytes.size());
    // A file cut short since it was sized reads as one that failed.
    if (got.failed || got.count < size) endOnReadError(run, file);
    // Reached only with all bytes read, because endOnReadError does not return: 60 bytes of an
    // expected 100 end the run.
    STDOUT(run, closing);
    file.close();
    return bytes;
}
