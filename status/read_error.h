#pragma once
// Reading a small file whole, and the end of a run on a file that could not
// be read whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/text.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/status_context.h"
#include "status/status_line.h"

// Closes the file first, so that the status line finds it closed.
[[noreturn]] inline void endOnReadError(StatusContext& context, platform::OpenFile& file) {
    file.close();
    STDOUT(context, "! Error reading file, exiting...");
    FILEIOERRO(context);
}

// All `size` bytes of the open file, its size shown `sizeWidth` wide; closed
// after `closing` is shown. A short read ends the run.
inline std::string readWhole(StatusContext& context, platform::OpenFile& file, std::uint64_t size,
                             int sizeWidth, std::string_view closing) {
    STDOUT(context, "- Reading " + numberText(static_cast<std::int64_t>(size), sizeWidth) +
                        " bytes from file");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const platform::ReadResult got =
        platform::readFile(context.io, file.handle, bytes.data(), bytes.size());
    // A file cut short since it was sized reads as one that failed.
    if (got.failed || got.count < size) endOnReadError(context, file);
    STDOUT(context, closing);
    file.close();
    return bytes;
}
