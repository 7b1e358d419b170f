#pragma once
// The Windows command line as the program's arguments: split by the system's
// own rules and turned into code page 437 bytes.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments after the program's name in `commandLine` (a whole line as
// GetCommandLineW gives it).
std::vector<std::string> argumentsOfCommandLine(std::u16string_view commandLine);

}  // namespace platform
