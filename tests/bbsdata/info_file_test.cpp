#include "bbsdata/info_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kRecord(140, 'r');

// The info file read, then prepared and committed in the same turn, with the
// look of the read handed on and without: the same lines, the same file, and
// the name the lookup would give.
TEST(InfoFile, ThePreparationTakesTheLookOfTheReadWhereNoInfoFileWas) {
    struct Case {
        const char* what;
        const char* present;  // the info file there, in this spelling, or none
        bool handOn;
    };
    const Case cases[] = {
        {"none, the look handed on", nullptr, true},
        {"none, looked up again", nullptr, false},
        {"one in lower case, the look handed on", "relaydex.001", true},
        {"one in lower case, looked up again", "relaydex.001", false},
        {"one as named, the look handed on", "RELAYDEX.001", true},
    };
    // The lines of the first case of each info file, which the others match.
    std::map<std::string, std::vector<std::string>> linesFor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.present != nullptr) writeBytes(dir.file(c.present), std::string(140, 'o'));
        const std::string name = dir.prefix() + "RELAYDEX.001";
        auto t = makeTestRun();
        platform::NameLookup lookup;
        EXPECT_EQ(readInfoFile(t->run, name, c.handOn ? &lookup : nullptr),
                  c.present != nullptr ? std::string(140, 'o') : std::string());
        if (c.handOn) {
            EXPECT_EQ(lookup.fileExists, c.present != nullptr);
            EXPECT_EQ(lookup.path, platform::resolvePath(platform::NameResolver{}, name));
        }
        PendingInfoFile info;
        ASSERT_TRUE(prepareInfoFile(t->run, name, kRecord, info, c.handOn ? &lookup : nullptr));
        // The spelling there where the file system tells names apart by case;
        // where it does not, the lower-case file answers to the name as given.
        const bool caseBlind = c.present != nullptr && std::string(c.present) != "RELAYDEX.001" &&
                               fs::exists(dir.path / "RELAYDEX.001");
        const std::string expected = *platform::resolvePath(platform::NameResolver{}, name);
        if (!caseBlind) {
            EXPECT_EQ(expected, dir.file(c.present != nullptr ? c.present : "RELAYDEX.001"));
        }
        EXPECT_EQ(info.target, expected);
        EXPECT_EQ(info.commit(platform::kInvalidHandle), platform::ReplaceResult::Replaced);
        EXPECT_EQ(readBytesOf(expected), kRecord);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        ASSERT_EQ(names.size(), 1u) << "no twin, no temporary left";
        EXPECT_TRUE(fs::equivalent(dir.path / names[0], expected));
        const auto [first, isNew] =
            linesFor.emplace(c.present != nullptr ? c.present : "", t->shown);
        if (!isNew) {
            EXPECT_EQ(t->shown, first->second);
        }
        if (c.present == nullptr) {
            EXPECT_EQ(t->shown, std::vector<std::string>{"- No infofile about last entry present"});
        }
    }
}

// What the look found is what is used: a look that found no info file names
// the target, one that found a file leaves the name to be looked up afresh.
TEST(InfoFile, APreparationTrustsOnlyALookThatFoundNoInfoFile) {
    TempDir dir;
    fs::create_directories(dir.path / "elsewhere");
    const std::string name = dir.prefix() + "RELAYDEX.001";
    for (const bool foundOne : {false, true}) {
        SCOPED_TRACE(foundOne ? "found one" : "found none");
        platform::NameLookup lookup;
        lookup.fileExists = foundOne;
        lookup.path = dir.file("elsewhere/RELAYDEX.001");
        auto t = makeTestRun();
        PendingInfoFile info;
        ASSERT_TRUE(prepareInfoFile(t->run, name, kRecord, info, &lookup));
        EXPECT_EQ(info.target, foundOne ? dir.file("RELAYDEX.001") : *lookup.path);
        EXPECT_EQ(fs::path(info.path).parent_path(), fs::path(info.target).parent_path())
            << "the new content waits beside its name";
    }
}

}  // namespace
