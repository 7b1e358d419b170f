// The demo node writer and its tool: the nodes the other tests run on.

#include "tools/demo_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2erun::numberAt;

// These helpers build the files that later checks read back, so they are pinned to fixed numbers
// first. The name key ignores case beyond ASCII too: 0x81 and 0x9A are the small and capital u
// umlaut of DOS code page 437. The stamps match those expected of PACKUNIX for the same dates.
TEST(DemoNode, CodesAgreeWithThePublishedValues) {
    EXPECT_EQ(demo::crc32("123456789"), 0x340BC6D9u);  // the CRC-32/JAMCRC check value
    EXPECT_EQ(demo::nameKey("Abc"), 0x5C7CFCB7u);
    EXPECT_EQ(demo::nameKey("abc"), demo::nameKey("ABC"));
    EXPECT_EQ(demo::nameKey("J\x81rgen"), demo::nameKey("J\x9Argen"));
    EXPECT_EQ(demo::localStamp(1970, 1, 1, 0), 0u);
    EXPECT_EQ(demo::localStamp(2000, 3, 1, 0), 951868800u);
    EXPECT_EQ(demo::localStamp(2030, 12, 31, 86399), 1924991999u);
}

TEST(DemoNode, TheNodeHoldsWhatTheRunsNeed) {
    TempDir dir;
    const demo::Node node = demo::writeDemoNode(dir.file("node"));
    const fs::path root(node.root);

    const std::string lastcall = readBytesOf((root / "CONCORD" / "LASTCALL.DAT").string());
    EXPECT_EQ(lastcall.size(), demo::demoCalls().size() * demo::kLastcallRecordBytes);
    EXPECT_EQ(lastcall.substr(0, 4), std::string("\x9E\x1A\x02\x03", 4));
    std::set<int> lines;
    for (std::size_t i = 0; i < lastcall.size(); i += demo::kLastcallRecordBytes) {
        // The byte at offset 105 of a call record is its line number. The cast keeps values above
        // 127 from turning negative where char is signed. The set must hold both lines, so runs
        // for either one find a call.
        lines.insert(static_cast<unsigned char>(lastcall[i + 105]));
    }
    EXPECT_EQ(lines, (std::set<int>{1, 2}));

    const std::vector<demo::User>& users = demo::demoUsers();
    EXPECT_GE(users.size(), 200u);
    // A set drops duplicates, so equal sizes prove that no two names hash to the same key and a
    // search of the index by key has one answer.
    std::set<std::uint32_t> keys;
    for (const demo::User& user : users) keys.insert(demo::nameKey(user.name));
    EXPECT_EQ(keys.size(), users.size()) << "two users share a key";
    for (const demo::Call& call : demo::demoCalls()) {
        SCOPED_TRACE(call.userName);
        const std::optional<std::size_t> position = demo::userPosition(call.userName);
        ASSERT_TRUE(position.has_value());
        // No caller may be the first user. Their records therefore lie at offsets above the start,
        // and code that read the first record regardless would show the wrong user.
        EXPECT_GT(*position, 0u);
    }

    const std::string index = readBytesOf((root / "CONCORD" / "USERINFO.IDX").string());
    const std::string data = readBytesOf((root / "CONCORD" / "USERINFO.DAT").string());
    // The index holds 8 bytes a user, the data file a 10-byte header and then one record a user,
    // both in the order of demoUsers(). ASSERT on the sizes keeps the offset reads below within
    // the files.
    ASSERT_EQ(index.size(), users.size() * 8);
    ASSERT_EQ(data.size(), 10 + users.size() * demo::kUserRecordBytes);
    EXPECT_EQ(data.substr(0, 4), std::string("\x9E\x1A\x04\x01", 4));
    EXPECT_EQ(numberAt(data, 8, 2), demo::kUserRecordBytes);
    const std::size_t p = *demo::userPosition("J\x81rgen M\x81ller");
    EXPECT_EQ(numberAt(index, 8 * p, 4), demo::nameKey("J\x81rgen M\x81ller"));
    const std::string record = data.substr(10 + p * demo::kUserRecordBytes, demo::kUserRecordBytes);
    // The name is stored with its length in byte 4 and its text from byte 5, so the length byte
    // decides how much to compare.
    EXPECT_EQ(record.substr(5, static_cast<unsigned char>(record[4])), "J\x81rgen M\x81ller");
    EXPECT_EQ(numberAt(record, 361, 4), users[p].downloadKilobytes);

    for (const char* config : {"INTERMAIL/FD.SYS", "FD/SETUP.FD"}) {
        SCOPED_TRACE(config);
        const std::string bytes = readBytesOf((root / config).string());
        ASSERT_EQ(bytes.size(), demo::kConfigurationBytes);
        // Two checksums, one inside the other. The first, at 7, covers bytes 11 to 14694. The
        // second, at 14695, covers everything before itself, the first checksum included, so a
        // writer that changes the body has to renew the first before the second.
        EXPECT_EQ(numberAt(bytes, 7, 4), demo::crc32(std::string_view(bytes).substr(11, 14684)));
        EXPECT_EQ(numberAt(bytes, 14695, 4), demo::crc32(std::string_view(bytes).substr(0, 14695)));
        // The path ends at the first zero byte of a 71-byte field; without one the whole field is
        // taken.
        const std::string field = bytes.substr(9406, 71);
        const std::string systemDir = field.substr(0, field.find('\0'));
        EXPECT_TRUE(fs::is_directory(systemDir)) << systemDir;
        EXPECT_TRUE(systemDir.starts_with(node.root)) << systemDir;
    }
    for (const char* file :
         {"MCMAIL/MCMAIL1.INH", "MCMAIL/MCMAIL2.INH", "INTERMAIL/SYSTEM/LASTCALL.IM",
          "INTERMAIL/SYSTEM/LASTCALL.002", "FD/SYSTEM/LASTCALL.FD", "FD/SYSTEM/LASTC1.FD",
          "FD/SYSTEM/LASTC2.FD"}) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
}

TEST(DemoNode, TheToolWritesANodeAndSaysWhat) {
    struct Case {
        std::string name;
        std::vector<std::string> args;  // "<dir>" stands for the target
        int exitCode;
        std::string systemDir;  // expected in FD.SYS; "<dir>" as above
    };
    // With a drive, the path in the configuration starts at the drive letter, in capitals and with
    // backslashes, although the files still go to the target. The long row overflows the 71-byte
    // field wherever the temporary directory lies: 60 letters, a slash and the 17 characters of
    // INTERMAIL/SYSTEM/ make 78 before the target is counted.
    const std::vector<Case> cases = {
        {"a directory", {"<dir>"}, 0, "<dir>/INTERMAIL/SYSTEM/"},
        {"on a drive", {"--drive=n", "<dir>"}, 0, "N:\\INTERMAIL\\SYSTEM\\"},
        {"no directory", {}, 2, ""},
        {"an unknown option", {"--colour", "<dir>"}, 2, ""},
        {"a path too long for the configuration", {"<dir>/" + std::string(60, 'x')}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("node");
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            if (const std::size_t at = arg.find("<dir>"); at != std::string::npos) {
                arg.replace(at, 5, target);
            }
            args.push_back(arg);
        }
        const e2erun::Outcome outcome =
            e2erun::runProgram({RELAYDEX_DEMO_NODE_BINARY, args, {}, dir.path.string()});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << e2erun::shown(outcome);
        if (c.exitCode != 0) {
            // A refused run must give its reason on the error stream, and has no configuration to
            // read back.
            EXPECT_FALSE(outcome.errors.empty());
            continue;
        }
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "Demo node written to " + target));
        EXPECT_TRUE(e2erun::hasLine(outcome, "  CONCORD=" + target + "/CONCORD"));
        const std::string bytes = readBytesOf(target + "/INTERMAIL/FD.SYS");
        std::string expected = c.systemDir;
        if (const std::size_t at = expected.find("<dir>"); at != std::string::npos) {
            expected.replace(at, 5, target);
        }
        // Compares one byte past the path, its terminating zero, so a longer path with the same
        // beginning fails. For the drive row that is 20 characters plus 1.
        EXPECT_EQ(bytes.substr(9406, expected.size() + 1), expected + '\0');
    }
}

TEST(DemoNode, TheToolsListingFitsEightyColumns) {
    TempDir dir;
    const std::string target = dir.file("node");
    const e2erun::Outcome outcome =
        e2erun::runProgram({RELAYDEX_DEMO_NODE_BINARY, {target}, {}, dir.path.string()});
    ASSERT_EQ(outcome.exitCode, 0) << e2erun::shown(outcome);
    // Ensures there is a real listing to measure; the loop would pass on no lines at all.
    ASSERT_GT(outcome.lines.size(), 10u);
    for (const std::string& line : outcome.lines) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 79u);
    }
    // Files are named relative to the node, each with its size.
    EXPECT_TRUE(e2erun::hasLineStarting(outcome, "  CONCORD/LASTCALL.DAT "));
    EXPECT_TRUE(e2erun::hasLine(outcome,
                                "      InterMail configuration, system directory "
                                "INTERMAIL/SYSTEM/"));
}

TEST(DemoNode, TheToolAnswersHelpAndVersionOnStandardOutput) {
    TempDir dir;
    const e2erun::Outcome version =
        e2erun::runProgram({RELAYDEX_DEMO_NODE_BINARY, {"--version"}, {}, dir.path.string()});
    EXPECT_EQ(version.exitCode, 0) << e2erun::shown(version);
    EXPECT_EQ(version.lines, e2erun::Lines{"relaydex-demo-node " RELAYDEX_VERSION});
    EXPECT_EQ(version.errors, "");

    const e2erun::Outcome help =
        e2erun::runProgram({RELAYDEX_DEMO_NODE_BINARY, {"--help"}, {}, dir.path.string()});
    EXPECT_EQ(help.exitCode, 0) << e2erun::shown(help);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0], "Usage: relaydex-demo-node [--drive=X] [--force] DIR");
    EXPECT_TRUE(e2erun::hasLineStarting(help, "--force"));
    EXPECT_EQ(help.errors, "");
    // Both runs were handed this directory, so it also proves that --version left no files.
    EXPECT_TRUE(fs::is_empty(dir.path)) << "--help wrote files";
}

// A sysop's node directory keeps its files unless --force is given.
TEST(DemoNode, TheToolRefusesADirectoryThatHoldsFilesUnlessForced) {
    struct Case {
        std::string name;
        std::vector<std::string> before;  // files and ("NAME/") directories in the target
        bool force;
        int exitCode;
    };
    // Whatever the target holds counts as content, be it a lone directory or a dot file. A
    // directory has to be listed before the files in it, because the entries are created in this
    // order.
    const std::vector<Case> cases = {
        {"an empty directory", {}, false, 0},
        {"the sysop's user base", {"CONCORD/", "CONCORD/USERINFO.DAT"}, false, 3},
        {"a directory only", {"CONCORD/"}, false, 3},
        {"a hidden file", {".keep"}, false, 3},
        {"forced over the sysop's user base",
         {"CONCORD/", "CONCORD/USERINFO.DAT", "NOTES.TXT"},
         true,
         0},
    };
    const std::string sysopBytes = "the sysop's own bytes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("node");
        fs::create_directory(target);
        for (const std::string& name : c.before) {
            if (name.ends_with('/')) {
                fs::create_directory(target + "/" + name);
            } else {
                writeBytes(target + "/" + name, sysopBytes);
            }
        }
        std::vector<std::string> args{target};
        if (c.force) args.insert(args.begin(), "--force");
        const e2erun::Outcome outcome =
            e2erun::runProgram({RELAYDEX_DEMO_NODE_BINARY, args, {}, dir.path.string()});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << e2erun::shown(outcome);
        // One file of the node stands for the whole: it must be absent after a refusal and present
        // after success.
        const bool written = exists(target + "/CONCORD/LASTCALL.DAT");
        if (c.exitCode == 3) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(outcome.lines.empty());
            EXPECT_EQ(outcome.errors, "relaydex-demo-node: " + target +
                                          " is not empty; nothing written (--force writes the "
                                          "demo node into it all the same)\n");
            for (const std::string& name : c.before) {
                if (!name.ends_with('/')) {
                    // A refusal must leave the existing files byte for byte as they were, not
                    // merely in place.
                    EXPECT_EQ(readBytesOf(target + "/" + name), sysopBytes);
                }
            }
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_TRUE(e2erun::hasLineStarting(outcome, "Demo node written to " + target));
        // Forcing replaces the files the node itself contains and leaves others alone: the user
        // base takes the size of header plus demo records, while the notes keep their bytes.
        if (c.force) {
            EXPECT_EQ(readBytesOf(target + "/CONCORD/USERINFO.DAT").size(),
                      10 + demo::demoUsers().size() * demo::kUserRecordBytes);
            EXPECT_EQ(readBytesOf(target + "/NOTES.TXT"), sysopBytes);
        }
    }
}

}  // namespace
