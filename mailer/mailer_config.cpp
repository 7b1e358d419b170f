/*
 * Loads a mailer's binary configuration and takes from it the system directory and the eight bytes
 * for a new history's header. Both public functions hand their file name and mailer name to
 * readConfig, which gets the whole file from readConfigFile, checks the first CRC and then the
 * second, and only after that cuts out the two fields. A failed step gives an absent result, so
 * the caller never gets half a configuration.
 */
#include "mailer/mailer_config.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/byte_cursor.h"
#include "codecs/crc32.h"
#include "codecs/layout.h"
#include "codecs/text.h"
#include "mailer/history_layout.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "status/program_exit.h"
#include "status/reported_file.h"
#include "status/status_context.h"
#include "status/status_line.h"

namespace {

using layout::Field;

// Layout of both configurations, as far as they are looked at. The first CRC
// covers what follows it up to the second; the second all before itself.
constexpr Field kFirstCrc{7, 4};
// Bytes 11 to 14694: 11 + 14684 = 14695, where the second CRC starts.
constexpr Field kFirstCrcCovers{11, 14684};
constexpr Field kSystemDir{9406, 71};
constexpr Field kHeaderBytes{9976, 8};
constexpr Field kSecondCrc{14695, 4};
constexpr Field kSecondCrcCovers{0, kSecondCrc.offset};
// These checks tie the offsets together, for example 14695 + 4 = 14699, the required file size.
// The joined CRC in readConfig holds only while both covered ranges end at the same byte.
static_assert(kSecondCrc.end() == kMailerConfigSize);
static_assert(kFirstCrcCovers.end() == kSecondCrc.offset);
static_assert(kFirstCrc.end() <= kFirstCrcCovers.offset);
static_assert(kSecondCrcCovers.offset == 0 && kFirstCrcCovers.end() == kSecondCrcCovers.end());
static_assert(kSystemDir.end() <= kHeaderBytes.offset);
static_assert(kHeaderBytes.end() <= kSecondCrc.offset);
// The bytes go into a history header's field of the same width, so the two layouts must change
// together.
static_assert(kHeaderBytes.width == history_layout::im_fd_header::kHeaderBytes.width);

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
    // An unknown size is refused like a wrong one. The exact match keeps the fixed offsets used in
    // readConfig inside the data.
    if (!size || *size != kMailerConfigSize) {
        file.close();
        STDOUT(run, "? Size of " + mailer + " configuration " + name + " is not correct, skipped");
        return std::nullopt;
    }
    return readWholeAndClose(run, file, *size, 10, "- Closing " + mailer + " configuration");
}

std::optional<FoundConfig> readConfig(StatusContext& run, const ConfigKind& kind,
                                      const std::string& mailerDir) {
    // Directory and file name are joined without a separator, so `mailerDir` must already end in
    // one.
    const std::optional<std::string> data =
        readConfigFile(run, kind, mailerDir + std::string(kind.fileName));
    if (!data) return std::nullopt;
    const std::string mailer(kind.mailerName);
    const std::string_view bytes(*data);
    ByteCursor fields(bytes);
    const std::uint32_t firstCrc = CRC32(layout::bytesOf(bytes, kFirstCrcCovers));
    if (firstCrc != fields.seek(kFirstCrc.offset).u32()) {
        STDOUT(run, "? First CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    // The second covers the first's bytes too: only what lies before them is summed again.
    const std::uint32_t secondCrc = CRC32Joined(CRC32(bytes.substr(0, kFirstCrcCovers.offset)),
                                                firstCrc, kFirstCrcCovers.width);
    if (secondCrc != fields.seek(kSecondCrc.offset).u32()) {
        STDOUT(run, "? Second CRC of " + mailer + " configuration is not correct, skipped");
        return std::nullopt;
    }
    // Without a NUL, find gives npos and substr keeps all 71 bytes.
    const std::string_view field = layout::bytesOf(bytes, kSystemDir);
    return FoundConfig{std::string(field.substr(0, field.find('\0'))),
                       std::string(layout::bytesOf(bytes, kHeaderBytes))};
}

}  // namespace

std::optional<FoundConfig> GETIMSYS(StatusContext& run, const std::string& mailerDir) {
    return readConfig(run, {"FD.SYS", "InterMail"}, mailerDir);
}

std::optional<FoundConfig> GETFDSYS(StatusContext& run, const std::string& mailerDir) {
    return readConfig(run, {"SETUP.FD", "FrontDoor"}, mailerDir);
}
