#pragma once
// Path texts in the DOS form the BBS and the mailers use, and the program's
// own directory in that form.

#include <string>
#include <string_view>

// Appends a backslash unless the path is empty or ends in a separator or colon.
std::string PREPPATH(std::string_view path);
// Up to and including the last backslash (or slash), else the last colon, else "".
std::string GETFPATH(std::string_view fileName);
// The directory part of a program file path, cut after its last separator
// (backslash or slash); a root keeps its separator.
std::string programDirOf(std::string_view programPath);
// The directory of the program file; the root keeps its backslash.
std::string CMDPATH();
