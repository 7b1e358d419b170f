#pragma once
// The one call of a run, as it travels from the BBS files to the mailer writer.

#include <cstdint>
#include <optional>
#include <string>

struct CallerRecord {
    std::optional<std::string> userName;
    std::optional<std::uint32_t> bps;  // 0 for a local login
    std::optional<int> line;
    std::optional<std::uint32_t> loginTime;  // local time stamps
    std::optional<std::uint32_t> logoutTime;
    std::optional<int> callFlags;
    std::optional<std::string> city;
    std::optional<int> securityLevel;
    std::optional<int> downloadCount;
    std::optional<std::uint32_t> downloadKilobytes;
    std::optional<int> age;
    std::optional<std::string> rawRecord;  // the 140 bytes as read
};
