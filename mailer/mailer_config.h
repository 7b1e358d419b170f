#pragma once
// InterMail's FD.SYS and FrontDoor's SETUP.FD: the system directory and the
// eight header bytes (kept in run.historyHeaderBytes).

#include <optional>
#include <string>

struct Run;

inline constexpr std::size_t kMailerConfigSize = 14699;

std::optional<std::string> GETIMSYS(Run& run, const std::string& mailerDir);
std::optional<std::string> GETFDSYS(Run& run, const std::string& mailerDir);
