#include "mailer/mailer_config.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/binary.h"
#include "codecs/crc32.h"
#include "codecs/shared_open.h"
#include "codecs/text.h"
#include "platform/files.h"
#include "run/run.h"
#include "run/termination.h"
#include "status/hints.h"
#include "status/status_line.h"

namespace {

// Layout of both configurations, as far as they are looked at.
constexpr std::size_t kFirstCrcAt = 7;
constexpr std::size_t kFirstCrcFrom = 11;
constexpr std::size_t kSecondCrcAt = 14695;
constexpr std::size_t kSystemDirAt = 9406;
constexpr std::size_t kSystemDirSize = 71;
constexpr std::size_t kHeaderBytesAt = 9976;
constexpr std::size_t kHeaderBytesSize = 8;
static_assert(kSecondCrcAt + 4 == kMailerConfigSize);
static_assert(kSecondCrcAt - kFirstCrcFrom == 14684);
static_assert(kSystemDirAt + kSystemDirSize == 9477);
static_assert(kHeaderBytesAt + kHeaderBytesSize <= kSecondCrcAt);

struct ConfigKind {
    std::string_view fileName;
    std::string_view mailerName;
};

std::optional<std::string> readConfig(Run& run, const ConfigKind& kind,
                                      const std::string& mailerDir) {
    const std::string name = mailerDir + std::string(kind.fileName);
    const std::string mailer(kind.mailerName);
    if (!platform::fileExists(name)) {
        STDOUT(run, "? Unable to locate " + mailer + " configuration " + name);
        hintUnmappedDrive(run, name);
        return std::nullopt;
    }
    STDOUT(run, "- Opening " + mailer + " configuration " + name);
    const int handle = SOPEN(name, 0);
    if (handle == -1) {
        STDOUT(run, "? Unable to open " + mailer + " configuration " + name + ", it's locked");
        return std::nullopt;
    }
    const auto size = platform::fileSize(name);
    if (!size || *size != kMailerConfigSize) {
        platform::closeFile(handle);
        STDOUT(run, "? Size of " + mailer + " configuration " + name + " is not correct, skipped");
        return std::nullopt;
    }
    STDOUT(run,
           "- Reading " + numberText(static_cast<std::int64_t>(*size), 10) + " bytes from file");
    const std::string data = platform::readBytes(handle, kMailerConfigSize);
    if (data.size() < kMailerConfigSize) {
        platform::closeFile(handle);
        STDOUT(run, "! Error reading file, exiting...");
        FILEIOERRO(run);
    }
    STDOUT(run, "- Closing " + mailer + " configuration");
    platform::closeFile(handle);

    const std::string_view bytes(data);
    if (CRC32(bytes.substr(kFirstCrcFrom, kSecondCrcAt - kFirstCrcFrom)) !=
        BIN2DEC(bytes.substr(kFirstCrcAt, 4), 4)) {
        STDOUT(run, "? First CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    if (CRC32(bytes.substr(0, kSecondCrcAt)) != BIN2DEC(bytes.substr(kSecondCrcAt, 4), 4)) {
        STDOUT(run, "? Second CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    run.historyHeaderBytes = data.substr(kHeaderBytesAt, kHeaderBytesSize);
    const std::string_view field = bytes.substr(kSystemDirAt, kSystemDirSize);
    return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

std::optional<std::string> GETIMSYS(Run& run, const std::string& mailerDir) {
    return readConfig(run, {"FD.SYS", "InterMail"}, mailerDir);
}

std::optional<std::string> GETFDSYS(Run& run, const std::string& mailerDir) {
    return readConfig(run, {"SETUP.FD", "FrontDoor"}, mailerDir);
}
