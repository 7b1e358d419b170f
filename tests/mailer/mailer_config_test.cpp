/*
 * Runs the two configuration readers, GETIMSYS and GETFDSYS, on 14699-byte images built in memory
 * and written to a temporary directory. configWith lays out the fields and seals both CRCs; a test
 * may then damage the image, change its size or limit the read. What a reader returns goes through
 * systemDir(), after which the directory, headerBytes, the shown status lines and the open handles
 * can be compared. Rounds of a loop share one fixture, so whatever a round checks has to be reset
 * before its read.
 */
#include "mailer/mailer_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mailer_fixtures.h"

namespace mailer_test {
namespace {

// Bit by bit, independent of the program's table: reflected EDB88320, preset
// all ones, no final complement.
std::uint32_t bitwiseCrc(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        // Where char is signed, a byte such as 0xFF would sign-extend without the cast and flip
        // all 32 bits of crc instead of the low eight.
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc;
}

// Stores the low byte first whatever the host's order: 0x11223344 becomes 44 33 22 11. Four
// existing bytes are overwritten, so offset + 3 must lie inside the string.
void putLe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Both CRCs computed over the bytes as they stand.
void seal(std::string& config) {
    // The first CRC covers bytes 11 to 14694 and is stored at 7 to 10. It has to be stored before
    // the second is computed, because the second covers bytes 0 to 14694 and so includes these
    // four.
    putLe32(config, 7, bitwiseCrc(std::string_view(config).substr(11, 14684)));
    putLe32(config, 14695, bitwiseCrc(std::string_view(config).substr(0, 14695)));
}

const std::string kSystemDir = "C:\\MAILER\\SYSTEM\\";
// The explicit length is needed because the first byte is NUL; built from the pointer alone, the
// string would be empty.
const std::string kHeaderBytes("\x00\x10\x00\x00\x7F\xFF\x00\x01", 8);

// 14699 bytes of varied filler with a system directory and the header bytes
// in place, both CRCs valid.
std::string configWith(std::string_view systemDirField, std::string_view headerBytes) {
    std::string config(kMailerConfigSize, '\0');
    // As 131 is odd, the pattern passes through all 256 byte values before repeating: 7, 138, 13
    // and so on.
    for (std::size_t i = 0; i < config.size(); ++i) {
        config[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    // Clearing the 71-byte field first leaves NULs, not filler, behind a shorter directory: the 17
    // characters of kSystemDir are followed by 54 NULs.
    config.replace(9406, 71, std::string(71, '\0'));
    config.replace(9406, systemDirField.size(), systemDirField);
    // The size stays 14699 because eight bytes replace eight; headerBytes of another length would
    // shift what follows, the second CRC's place included.
    config.replace(9976, 8, headerBytes);
    seal(config);
    return config;
}

std::string goodConfig() {
    return configWith(kSystemDir, kHeaderBytes);
}

// Lets one test body run on both readers: mailer is the name expected in the status lines,
// fileName the file that reader looks for.
struct Reader {
    const char* mailer;
    const char* fileName;
    std::optional<FoundConfig> (*read)(StatusContext&, const std::string&);
};

const Reader kReaders[] = {
    {"InterMail", "FD.SYS", GETIMSYS},
    {"FrontDoor", "SETUP.FD", GETFDSYS},
};

class MailerConfig : public MailerTest {
  protected:
    std::string mailerDir() const { return dir.path.string() + "\\"; }
    // The system directory of what a reader found; its header bytes are kept
    // in `headerBytes`, as the run keeps them.
    std::optional<std::string> systemDir(const std::optional<FoundConfig>& found) {
        if (!found) return std::nullopt;
        // Reached on success only, so a test that presets "unset" can see that a rejected
        // configuration handed over no header bytes.
        headerBytes = found->headerBytes;
        return found->systemDir;
    }
};

TEST_F(MailerConfig, ValidConfigurationGivesTheSystemDirectoryAndHeaderBytes) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.mailer);
        writeBytes(native(reader.fileName), goodConfig());
        t->shown.clear();
        headerBytes.clear();
        const std::size_t handlesBefore = openHandleCount();
        EXPECT_EQ(systemDir(reader.read(run(), mailerDir())), kSystemDir);
        EXPECT_EQ(openHandleCount(), handlesBefore);
        EXPECT_EQ(headerBytes, kHeaderBytes);
        const std::string file = mailerDir() + reader.fileName;
        const std::string mailer = reader.mailer;
        EXPECT_EQ(shown(), (std::vector<std::string>{
                               "- Opening " + mailer + " configuration " + file,
                               "- Reading 14699 bytes from file",
                               "- Closing " + mailer + " configuration",
                           }));
        platform::deleteFile(platform::NameResolver{}, file);
    }
}

TEST_F(MailerConfig, SystemDirectoryEndsAtItsFirstNul) {
    struct Row {
        const char* what;
        std::string field;
        std::string expected;
    };
    // Fills the field with no NUL in it, so the reader must stop at the field's width and not run
    // on into the filler.
    const std::string full71(71, 'D');
    const Row rows[] = {
        {"ended by a NUL", std::string("C:\\FD\\\0garbage", 14), "C:\\FD\\"},
        {"no NUL: all 71 bytes", full71, full71},
        {"trailing blanks kept", std::string("C:\\FD\\   ") + std::string(62, '\x01'),
         std::string("C:\\FD\\   ") + std::string(62, '\x01')},
        {"NUL first: empty, still success", std::string("\0C:\\FD\\", 7), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeBytes(native("SETUP.FD"), configWith(row.field, kHeaderBytes));
        // An empty string and nullopt compare unequal, so the last row also proves that an empty
        // directory counts as success.
        EXPECT_EQ(systemDir(GETFDSYS(run(), mailerDir())), row.expected);
    }
}

TEST_F(MailerConfig, HeaderBytesAreCopiedWithTheirNulBytes) {
    const std::string allNul(8, '\0');
    writeBytes(native("FD.SYS"), configWith(kSystemDir, allNul));
    // Starts from a value unlike the result. A copy that stopped at the first NUL would give an
    // empty string, not eight NULs.
    headerBytes = "unset";
    ASSERT_TRUE(systemDir(GETIMSYS(run(), mailerDir())));
    EXPECT_EQ(headerBytes, allNul);
}

TEST_F(MailerConfig, WrongSizeIsRejectedBeforeReading) {
    const std::string good = goodConfig();
    // One byte short, one byte over (14700) and empty.
    const std::string sizes[] = {good.substr(0, 14698), good + '\0', ""};
    for (const std::string& content : sizes) {
        SCOPED_TRACE(content.size());
        writeBytes(native("FD.SYS"), content);
        t->shown.clear();
        headerBytes = "unset";
        const std::size_t handlesBefore = openHandleCount();
        EXPECT_EQ(systemDir(GETIMSYS(run(), mailerDir())), std::nullopt);
        EXPECT_EQ(openHandleCount(), handlesBefore);
        EXPECT_EQ(headerBytes, "unset");
        EXPECT_EQ(shown(), (std::vector<std::string>{
                               "- Opening InterMail configuration " + mailerDir() + "FD.SYS",
                               "? Size of InterMail configuration " + mailerDir() +
                                   "FD.SYS is not correct, skipped",
                           }));
    }
}

TEST_F(MailerConfig, ShortReadEndsTheRunWithTheFileClosed) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.mailer);
        const std::string config = goodConfig();
        writeBytes(native(reader.fileName), config);
        t->shown.clear();
        headerBytes = "unset";
        const std::size_t handlesBefore = openHandleCount();
        // The file itself has the right size and passes that check, but a read now yields at most
        // 14698 bytes, one fewer than asked for.
        run().io.maxBytesPerRead = kMailerConfigSize - 1;
        // A wrong size or CRC skips the mailer and returns nullopt; a short read ends the run
        // instead, seen here as exit code 5.
        EXPECT_EQ(exitCodeOf([&] { systemDir(reader.read(run(), mailerDir())); }), 5);
        run().io = platform::FileIo{};
        EXPECT_EQ(openHandleCount(), handlesBefore);
        EXPECT_EQ(headerBytes, "unset");
        ASSERT_GE(shown().size(), 3u);
        EXPECT_EQ(shown()[1], "- Reading 14699 bytes from file");
        EXPECT_EQ(shown()[2], "! Error reading file, exiting...");
        EXPECT_EQ(readBytesOf(native(reader.fileName)), config);
        platform::deleteFile(platform::NameResolver{}, mailerDir() + reader.fileName);
    }
}

TEST_F(MailerConfig, CrcChecksRunInTheirOrder) {
    struct Row {
        const char* what;
        std::size_t offset;
        std::string failure;  // empty: both hold
    };
    // Offsets 5000, 14694 and 8 lie within bytes 0 to 14694, so changing them breaks the second
    // CRC too; reporting "First" shows which check comes first. Offsets 0, 6 and 14698 lie outside
    // the first CRC and its range, so the first still holds.
    const Row rows[] = {
        {"covered by both: the first fails, whatever the second holds", 5000, "First"},
        {"last byte covered by both", 14694, "First"},
        {"the stored first CRC", 8, "First"},
        {"bytes 0 to 6 are covered by the second only", 0, "Second"},
        {"byte 6", 6, "Second"},
        {"the stored second CRC", 14698, "Second"},
    };
    for (const Reader& reader : kReaders) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(reader.mailer) + ": " + row.what);
            std::string config = goodConfig();
            // Flipping a bit changes the byte whatever it held, and a CRC detects any single-bit
            // change.
            config[row.offset] = static_cast<char>(config[row.offset] ^ 0x40);
            writeBytes(native(reader.fileName), config);
            t->shown.clear();
            headerBytes = "unset";
            const std::size_t handlesBefore = openHandleCount();
            EXPECT_EQ(systemDir(reader.read(run(), mailerDir())), std::nullopt);
            EXPECT_EQ(openHandleCount(), handlesBefore);
            EXPECT_EQ(headerBytes, "unset");
            EXPECT_EQ(shown().back(), "? " + row.failure + " CRC of " + reader.mailer +
                                          " configuration is not correct, skipped");
            // A good read shows three lines, so four leaves room for one failure line.
            EXPECT_EQ(shown().size(), 4u);
            platform::deleteFile(platform::NameResolver{}, mailerDir() + reader.fileName);
        }
    }
}

TEST_F(MailerConfig, FirstCrcFailsEvenWhenTheSecondIsResealed) {
    std::string config = goodConfig();
    config[100] = static_cast<char>(config[100] ^ 1);
    // With the second CRC recomputed over the changed byte 100, the stored first CRC is the sole
    // mismatch. The "First" rows of the test above break both.
    putLe32(config, 14695, bitwiseCrc(std::string_view(config).substr(0, 14695)));
    writeBytes(native("FD.SYS"), config);
    EXPECT_EQ(systemDir(GETIMSYS(run(), mailerDir())), std::nullopt);
    EXPECT_EQ(shown().back(), "? First CRC of InterMail configuration is not correct, skipped");
}

TEST_F(MailerConfig, EachReaderLooksForItsOwnFile) {
    // The other mailer's file is valid, so a reader that fell back to it would succeed and fail
    // this test.
    writeBytes(native("SETUP.FD"), goodConfig());
    EXPECT_EQ(systemDir(GETIMSYS(run(), mailerDir())), std::nullopt);
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "? Unable to locate InterMail configuration " + mailerDir() + "FD.SYS",
                       }));
    t->shown.clear();
    platform::deleteFile(platform::NameResolver{}, mailerDir() + "SETUP.FD");
    writeBytes(native("FD.SYS"), goodConfig());
    EXPECT_EQ(systemDir(GETFDSYS(run(), mailerDir())), std::nullopt);
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "? Unable to locate FrontDoor configuration " + mailerDir() + "SETUP.FD",
                       }));
}

TEST_F(MailerConfig, ConfigurationThatCannotBeOpenedIsReportedLocked) {
    makeUnopenable(native("SETUP.FD"));
    EXPECT_EQ(systemDir(GETFDSYS(run(), mailerDir())), std::nullopt);
    EXPECT_EQ(shown().back(),
              "? Unable to open FrontDoor configuration " + mailerDir() + "SETUP.FD, it's locked");
}

TEST_F(MailerConfig, ReaderNeverWritesTheConfiguration) {
    std::string config = goodConfig();
    // Filler byte 3 is 0x90 (3 * 131 + 7 = 400, less 256 is 144), so writing 'x', 0x78, does
    // change it.
    config[3] = 'x';  // fails the second CRC
    writeBytes(native("FD.SYS"), config);
    systemDir(GETIMSYS(run(), mailerDir()));
    // The damaged byte must still be there: a reader that finds a bad CRC leaves the file as it
    // was.
    EXPECT_EQ(readBytesOf(native("FD.SYS")), config);
}

}  // namespace
}  // namespace mailer_test
