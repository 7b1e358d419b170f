#pragma once
// The names of the run's temporary files: RDXppppp.Tnn, the process that made
// it (in base 36) and a serial of that process (in decimal, so that no name
// ends in .TMP), so that a later run can tell whose a leftover is.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string temporaryName(unsigned long pid, unsigned serial);

// The process whose temporary file `name` is, when it is one.
std::optional<unsigned long> ownerOf(std::string_view name);

}  // namespace platform
