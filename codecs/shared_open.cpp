/*
 * Maps a numeric access mode to the platform's access value and opens the file through the
 * platform layer; an unknown mode returns the invalid handle first, so no open is attempted for
 * it.
 */
#include "codecs/shared_open.h"

#include "platform/files.h"

platform::NativeHandle SOPEN(const platform::NameResolver& names, std::string_view fileName,
                             int mode) {
    platform::Access access;
    switch (mode) {
        case 0:
            access = platform::Access::Read;
            break;
        case 1:
            access = platform::Access::Write;
            break;
        case 2:
            access = platform::Access::ReadWrite;
            break;
        // Any other access code is refused, as the system's open call does.
        default:
            return platform::kInvalidHandle;
    }
    return platform::openFile(names, fileName, access, platform::Share::DenyNone);
}
