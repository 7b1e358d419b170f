/*
 * Opens files through openReported and openSizedReported and compares the status lines that each
 * outcome leaves in shown. A file that opens is handed over in the OpenFile argument, and
 * readWholeAndClose then takes its bytes and closes it. The tests use real files in a temporary
 * directory, apart from the locked case, which is played by an opener that fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "status/reported_file.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace {

using Lines = std::vector<std::string>;

// Every text carries the path and its own opening word, so the comparisons tell both which line
// was shown and for which file.
OpeningLines linesFor(const std::string& path, bool driveHint = true) {
    return {.missing = "? Missing " + path,
            .driveHint = driveHint,
            .opening = "- Opening " + path,
            .locked = "? Locked " + path};
}

// Stands in for an opener whose file is held elsewhere: the file exists, but no handle comes back.
// No real lock is needed for the locked case.
platform::NativeHandle neverOpens(const platform::NameResolver&, const std::string&) {
    return platform::kInvalidHandle;
}

TEST(ReportedFile, EachOutcomeShowsItsLinesInOrder) {
    ::unsetenv("RELAYDEX_DRIVE_Q");
    ::unsetenv("RELAYDEX_DRIVE_q");
    TempDir dir;
    writeBytes(dir.file("THERE.DAT"), "abc");
    const std::string there = dir.prefix() + "THERE.DAT";
    const std::string gone = dir.prefix() + "GONE.DAT";
    // Both spellings of the variable for drive Q are unset above, so no directory stands for this
    // drive.
    const std::string unmapped = "Q:\\GONE.DAT";
    struct Case {
        const char* name;
        std::string path;
        bool driveHint;
        FileOpener open;
        bool opened;
        Lines shown;
    };
    // The opening line comes only once the file is known to exist: a missing file does not show
    // it, while a locked one shows it before the failure. The drive hint needs both an unmapped
    // drive and driveHint, so the missing file in the temporary directory gets none although hints
    // are on.
    const Case cases[] = {
        {"opened", there, true, openSharedForReading, true, {"- Opening " + there}},
        {"opened for update", there, true, openSharedForUpdate, true, {"- Opening " + there}},
        {"missing", gone, true, openSharedForReading, false, {"? Missing " + gone}},
        {"missing on an unmapped drive",
         unmapped,
         true,
         openSharedForReading,
         false,
         {"? Missing " + unmapped,
          "+ Drive Q: is not mapped: set RELAYDEX_DRIVE_Q to the directory that stands for it"}},
        {"missing, no hint wanted",
         unmapped,
         false,
         openSharedForReading,
         false,
         {"? Missing " + unmapped}},
        {"locked", there, true, neverOpens, false, {"- Opening " + there, "? Locked " + there}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTestRun();
        platform::OpenFile file;
        EXPECT_EQ(openReported(t->run, c.path, linesFor(c.path, c.driveHint), file, c.open),
                  c.opened);
        EXPECT_EQ(file.isOpen(), c.opened);
        EXPECT_EQ(t->shown, c.shown);
    }
}

TEST(ReportedFile, SizedOpeningGivesTheSizeOrTheMissingLine) {
    TempDir dir;
    writeBytes(dir.file("THERE.DAT"), "abcde");
    const std::string there = dir.prefix() + "THERE.DAT";
    const std::string gone = dir.prefix() + "GONE.DAT";

    auto t = makeTestRun();
    platform::OpenFile file;
    EXPECT_EQ(openSizedReported(t->run, there, linesFor(there), file), 5u);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(t->shown, Lines{"- Opening " + there});

    platform::OpenFile none;
    EXPECT_EQ(openSizedReported(t->run, gone, linesFor(gone), none), std::nullopt);
    EXPECT_FALSE(none.isOpen());
    // Both openings use the same run, so the lines of the first are still in the list.
    EXPECT_EQ(t->shown, (Lines{"- Opening " + there, "? Missing " + gone}));
}

TEST(ReportedFile, ReadWholeShowsTheSizeThenTheClosingAndClosesTheFile) {
    TempDir dir;
    writeBytes(dir.file("THERE.DAT"), "abcde");
    const std::string there = dir.prefix() + "THERE.DAT";
    auto t = makeTestRun();
    platform::OpenFile file;
    const std::optional<std::uint64_t> size =
        openSizedReported(t->run, there, linesFor(there), file);
    // Stops before an empty optional is dereferenced below.
    ASSERT_TRUE(size);
    EXPECT_EQ(readWholeAndClose(t->run, file, *size, 5, "- Closing"), "abcde");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(t->shown, (Lines{"- Opening " + there, "- Reading 5 bytes from file", "- Closing"}));
}

TEST(ReportedFile, AShortReadClosesTheFileAndEndsTheRun) {
    TempDir dir;
    writeBytes(dir.file("THERE.DAT"), "abc");
    const std::string there = dir.prefix() + "THERE.DAT";
    auto t = makeTestRun();
    platform::OpenFile file;
    ASSERT_TRUE(openReported(t->run, there, linesFor(there), file));
    // The file holds 3 bytes and 10 are asked for. The run ends at the short read, so the closing
    // line is not among those shown.
    EXPECT_EQ(exitCodeOf([&] { readWholeAndClose(t->run, file, 10, 5, "- Closing"); }), 5);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(t->shown, (Lines{"- Opening " + there, "- Reading 10 bytes from file",
                               "! Error reading file, exiting..."}));
}

}  // namespace
