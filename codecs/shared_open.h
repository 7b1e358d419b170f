#pragma once
// Opening the BBS's and the mailers' files without locking other lines out.

#include <string_view>

#include "platform/files.h"

// Opens an existing file (never creates it) with sharing mode deny none.
// Mode 0 read only, 1 write only, 2 read and write; any other mode gives no
// handle, as does a file that cannot be opened.
platform::NativeHandle SOPEN(const platform::NameResolver& names, std::string_view fileName,
                             int mode);
