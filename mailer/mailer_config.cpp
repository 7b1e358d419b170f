#include "mailer/mailer_config.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/byte_cursor.h"
#include "codecs/crc32.h"
#include "codecs/text.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/reported_file.h"
#include "status/status_context.h"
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

// The whole configuration, or absent after reporting that it is missing,
// locked or of the wrong size.
std::optional<std::string> readConfigFile(StatusContext& run, const ConfigKind& kind,
                                          const std::string& name) {
    const std::string mailer(kind.mailerName);
    platform::OpenFile file;
    if (!openReported(
            run, name,
            {.missing = "? Unable to locate " + mailer + " configuration " + name,
             .opening = "- Opening " + mailer + " configuration " + name,
             .locked = "? Unable to open " + mailer + " configuration " + name + ", it's locked"},
            file)) {
        return std::nullopt;
    }
    const auto size = file.size();
    if (!size || *size != kMailerConfigSize) {
        file.close();
        STDOUT(run, "? Size of " + mailer + " configuration " + name + " is not correct, skipped");
        return std::nullopt;
    }
    return readWholeAndClose(run, file, *size, 10, "- Closing " + mailer + " configuration");
}

std::optional<FoundConfig> readConfig(StatusContext& run, const ConfigKind& kind,
                                      const std::string& mailerDir) {
    const std::optional<std::string> data =
        readConfigFile(run, kind, mailerDir + std::string(kind.fileName));
    if (!data) return std::nullopt;
    const std::string mailer(kind.mailerName);
    const std::string_view bytes(*data);
    ByteCursor fields(bytes);
    if (CRC32(bytes.substr(kFirstCrcFrom, kSecondCrcAt - kFirstCrcFrom)) !=
        fields.seek(kFirstCrcAt).u32()) {
        STDOUT(run, "? First CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    if (CRC32(bytes.substr(0, kSecondCrcAt)) != fields.seek(kSecondCrcAt).u32()) {
        STDOUT(run, "? Second CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    const std::string_view field = bytes.substr(kSystemDirAt, kSystemDirSize);
    return FoundConfig{std::string(field.substr(0, field.find('\0'))),
                       data->substr(kHeaderBytesAt, kHeaderBytesSize)};
}

}  // namespace

std::optional<FoundConfig> GETIMSYS(StatusContext& run, const std::string& mailerDir) {
    return readConfig(run, {"FD.SYS", "InterMail"}, mailerDir);
}

std::optional<FoundConfig> GETFDSYS(StatusContext& run, const std::string& mailerDir) {
    return readConfig(run, {"SETUP.FD", "FrontDoor"}, mailerDir);
}
