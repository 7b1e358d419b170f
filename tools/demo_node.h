#pragma once
// A sample BBS node on disk: the BBS's system directory (lastcall file with
// calls of two lines, user index and user data with some hundreds of users)
// and, for every mailer type, the files that mailer needs. The files are
// built byte by byte from their layouts, with their own CRC-32 and key code,
// so that a node checks the program instead of agreeing with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct User {
    std::string name;  // code page 437
    int downloadCount = 0;
    std::uint32_t downloadKilobytes = 0;
};

struct Call {
    std::string userName;  // code page 437
    std::string alias;
    std::string city;
    int age = 0;
    int line = 1;
    std::uint32_t bps = 0;  // a multiple of 100; 0 for a local login
    int securityLevel = 0;
    int flags = 0;
    int year = 1997;
    int month = 4;
    int day = 21;
    int loginSeconds = 0;  // since midnight, local wall clock
    int minutes = 0;
};

struct Options {
    // Absent: the mailer configurations name the system directories by their
    // full native paths (at most 71 bytes). A letter: they name them on that
    // drive ("N:\INTERMAIL\SYSTEM\"), for RELAYDEX_DRIVE_N set to the node.
    std::optional<char> drive;
};

struct WrittenFile {
    std::string path;
    std::uint64_t size = 0;
    std::string holds;
};

struct Node {
    std::string root;
    std::string concordDir;
    std::string mcmailDir;
    std::string intermailDir;
    std::string intermailSystemDir;
    std::string frontdoorDir;
    std::string frontdoorSystemDir;
    std::vector<WrittenFile> files;
};

inline constexpr std::size_t kLastcallRecordBytes = 140;
inline constexpr std::size_t kUserRecordBytes = 400;
inline constexpr std::size_t kConfigurationBytes = 14699;
inline constexpr std::size_t kSystemDirFieldBytes = 71;
inline constexpr std::size_t kLastcallerRecordBytes = 84;
inline constexpr std::string_view kIntermailHeaderBytes{"IM\x01\x00\x10\x27\x00\x02", 8};
inline constexpr std::string_view kFrontdoorHeaderBytes{"FD\x02\x00\x20\x4e\x00\x03", 8};

// Writes the node into `directory` (created when missing). Throws
// std::runtime_error when a file cannot be written or a path does not fit.
Node writeDemoNode(const std::string& directory, const Options& options = {});

// The InterMail and FrontDoor lastcaller files of one more line.
void addLastcallerFiles(Node& node, int task);
// Appends a call to the node's lastcall file.
void appendCall(Node& node, const Call& call);

const std::vector<User>& demoUsers();
const std::vector<Call>& demoCalls();
// Index of a user in the user base, absent when there is none of that name.
std::optional<std::size_t> userPosition(std::string_view name);
// The last call of a line in the lastcall file as written, absent when none.
std::optional<Call> lastCallOf(int line);

// The pieces, for tests that look at single records.
std::string lastcallRecord(const Call& call);
std::string mailerConfiguration(std::string_view systemDir, std::string_view headerBytes);
// CRC-32/JAMCRC, as the BBS and the mailers store it.
std::uint32_t crc32(std::string_view bytes);
// The BBS's key of a user name.
std::uint32_t nameKey(std::string_view name);
// Seconds since 1 January 1970 on the local wall clock.
std::uint32_t localStamp(int year, int month, int day, int secondsOfDay);

}  // namespace demo
