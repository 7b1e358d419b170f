#pragma once
// The end of a run on a file that could not be read whole.

#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/status_line.h"

// Closes the file first, so that the status line finds it closed.
[[noreturn]] inline void endOnReadError(StatusContext& context, platform::OpenFile& file) {
    file.close();
    STDOUT(context, "! Error reading file, exiting...");
    FILEIOERRO(context);
}
