#pragma once
// Files a program names by their host paths as written (the history reader's
// arguments): no DOS lookup, any kind of file told apart, standard input
// made readable at any offset.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace platform {

enum class FileKind { Regular, Directory, CharacterDevice, BlockDevice, Pipe, Socket, Other };

struct HostFile {
    NativeHandle handle = kInvalidHandle;  // open for reading; invalid after an error
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::string error;  // the system's words for what went wrong
};

// Opens `path` for reading without ever blocking (a FIFO without a writer
// does not wait in the open) and tells what it is.
HostFile openHostFile(const std::string& path);
// Standard input as a file: itself where it is a regular file, else its bytes
// copied into a file without a name in `temporaryDirectory`. `error` says
// "temporary file: ..." when no such file could be made or written.
HostFile standardInputAsFile(const std::string& temporaryDirectory);
// `count` bytes from `offset` into `into`; fewer at the end of the file.
// `error` gets the system's words when the read failed.
ReadResult readAtInto(NativeHandle handle, char* into, std::size_t count, std::uint64_t offset,
                      std::string& error);
NativeHandle standardOutputHandle();
// How many processors this process may run on; at least 1.
unsigned usableProcessors();

}  // namespace platform
