#pragma once
// InterMail's FD.SYS and FrontDoor's SETUP.FD: the system directory and the
// eight header bytes of a new history.

#include <cstddef>
#include <optional>
#include <string>

struct StatusContext;

inline constexpr std::size_t kMailerConfigSize = 14699;

// What a configuration tells the run.
struct FoundConfig {
    std::string systemDir;    // as stored, up to its first NUL
    std::string headerBytes;  // 8 bytes
};

// Reads InterMail's configuration in `mailerDir`; absent after reporting that
// it is missing, locked, of the wrong size or fails a CRC. A read error ends
// the run.
std::optional<FoundConfig> GETIMSYS(StatusContext& context, const std::string& mailerDir);
// The same for FrontDoor's configuration.
std::optional<FoundConfig> GETFDSYS(StatusContext& context, const std::string& mailerDir);
