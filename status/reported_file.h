#pragma once
// Opening and reading the BBS's and the mailers' files with the status lines
// that tell the sysop each step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/open_file.h"

struct StatusContext;

// The lines a file's opening shows.
struct OpeningLines {
    std::string missing;    // the file is not there
    bool driveHint = true;  // `missing` is followed by the hint for an unmapped drive
    std::string opening;
    std::string locked;  // it could not be opened, or not sized where its size is wanted
};

// Opens an existing file; -1 when it cannot. These two share it with other lines.
using FileOpener = platform::NativeHandle (*)(const platform::NameResolver& names,
                                              const std::string& path);
platform::NativeHandle openSharedForReading(const platform::NameResolver& names,
                                            const std::string& path);
platform::NativeHandle openSharedForUpdate(const platform::NameResolver& names,
                                           const std::string& path);

// Opens `path` into `file`: `missing` when it is not there, else `opening`,
// then `locked` (after closing it) when it could not be opened.
// `lookup`, when given, receives what the check found of the name, for a
// caller that makes the file where it was missing.
bool openReported(StatusContext& run, const std::string& path, const OpeningLines& lines,
                  platform::OpenFile& file, FileOpener open = openSharedForReading,
                  platform::NameLookup* lookup = nullptr);
// As openReported, and its size; `locked` also when it could not be sized.
std::optional<std::uint64_t> openSizedReported(StatusContext& run, const std::string& path,
                                               const OpeningLines& lines, platform::OpenFile& file,
                                               platform::NameLookup* lookup = nullptr);

// Closes the file first, so that the status line finds it closed.
[[noreturn]] void endOnReadError(StatusContext& run, platform::OpenFile& file);

// All `size` bytes of the open file, its size shown `sizeWidth` wide; closed
// after `closing` is shown. A short read ends the run.
std::string readWholeAndClose(StatusContext& run, platform::OpenFile& file, std::uint64_t size,
                              int sizeWidth, std::string_view closing);
