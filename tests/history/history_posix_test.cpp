/*
 * Tests the history lister on files made by the converter's own writers and on bytes built by
 * hand. Most cases go through HistoryProgram: its helpers write a history or list, run() calls the
 * lister in this process and returns exit code, output and messages, and the CSV helpers pick out
 * the columns to compare. The HistoryBinary cases start the installed form of the program through
 * a shell instead. The exit code is 0 for a clean listing, 1 when something could not be read or
 * written in full, and 2 for wrong options. Offsets in the expected messages follow from the
 * record sizes: 102 bytes for FrontDoor and InterMail headers and entries, 202 for McMail entries
 * without a header, 140 for info files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"
#include "mailer/ascii_list.h"
#include "mailer/im_fd_history.h"
#include "mailer/mailer_fixtures.h"
#include "mailer/mcmail_history.h"
#include "support/bytes.h"

namespace {

using mailer_test::remoteCall;
using mailer_test::stampOf;
using mailer_test::userDefinedCall;

// The exit code starts at -1, which the lister does not return in these tests, so a run that set
// nothing cannot pass for a good one.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Cuts after each line end, so "a\nb\n" gives a and b, and empty text gives no line. Text left
// over after the last end fails the test: the lister's output must close its last line too.
std::vector<std::string> linesOf(const std::string& text, std::string_view end = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t found = text.find(end); found != std::string::npos;
         found = text.find(end, start)) {
        lines.push_back(text.substr(start, found - start));
        start = found + end.size();
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// The values of one CSV column, header row left out; no field here is quoted.
std::vector<std::string> csvColumn(const std::string& csv, std::size_t column) {
    std::vector<std::string> values;
    const std::vector<std::string> rows = linesOf(csv, "\r\n");
    // Row 0 holds the column names.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::stringstream fields(rows[r]);
        std::string field;
        // The empty body is intended: getline overwrites field until the wanted column is reached.
        // For column 6 it reads seven fields and the last one stays.
        for (std::size_t c = 0; c <= column && std::getline(fields, field, ','); ++c) {
        }
        values.push_back(field);
    }
    return values;
}

// Positions in the CSV header row, counted from 0; the test of the whole header row below pins
// them.
constexpr std::size_t kTimeColumn = 3;
constexpr std::size_t kNameColumn = 6;

// Makes a call of five minutes on 1996-03-day. The five minutes are not carried into the hour, so
// minute should stay below 55. The line counts only where a format stores it: McMail takes it from
// the file name and FrontDoor from the task.
CallerRecord callAt(std::string name, int day, int hour, int minute, int line = 2) {
    CallerRecord caller = remoteCall();
    caller.userName = std::move(name);
    caller.line = line;
    caller.loginTime = stampOf(1996, 3, day, hour, minute, 0);
    caller.logoutTime = stampOf(1996, 3, day, hour, minute + 5, 0);
    return caller;
}

// The converter's writers with header bytes of NULs and a list of 50.
class HistoryProgram : public mailer_test::MailerTest {
  protected:
    HistoryProgram() {
        headerBytes = std::string(8, '\0');
        maxEntries = 50;
    }

    Result run(std::vector<std::string> args, unsigned workers = 0) {
        Result result;
        std::ostringstream err;
        {
            // The sink writes into result.out, so its scope ends before the result is handed back.
            history::OutputSink out(result.out);
            result.exitCode = history::runHistory(args, out, err, workers);
        }
        result.err = err.str();
        return result;
    }

    // A FrontDoor history of task `task` written by the converter's writer.
    std::string frontDoor(std::string_view file, const std::vector<CallerRecord>& calls,
                          int task = 1) {
        // The lastcaller file is emptied on each call, the history is not. A second call with the
        // same file name therefore adds to the entries there, and a test that wants a fresh
        // history removes the file first.
        writeBytes(native("LASTC.FD"), "");
        for (const CallerRecord& call : calls) {
            EXPECT_TRUE(
                ADDTOFDHIS(t->run, call, target(name(file), 0, name("LASTC.FD"), task), false));
        }
        return native(file);
    }

    std::string mcMail(std::string_view file, const std::vector<CallerRecord>& calls) {
        // Unlike frontDoor and asciiList this empties the file first, so a name can be used again
        // and holds just the calls given last.
        writeBytes(native(file), "");
        for (const CallerRecord& call : calls) {
            EXPECT_TRUE(ADDTOMCHIS(t->run, call, target(name(file), 2), false));
        }
        return native(file);
    }

    std::string asciiList(std::string_view file, const std::vector<CallerRecord>& calls) {
        // Appends to a list that is already there; the first call on a new name also brings the
        // list's header lines.
        for (const CallerRecord& call : calls) {
            EXPECT_TRUE(ADDTOASCHI(t->run, call, target(name(file), 2), false));
        }
        return native(file);
    }
};

TEST_F(HistoryProgram, DamagedFilesAreReportedWithFileAndOffsetAndTheGoodEntriesListed) {
    struct Case {
        const char* what;
        std::string file;     // name in the directory
        std::string bytes;    // the file as damaged
        std::string message;  // after "relaydex-history: <path>: "
        std::size_t goodEntries;
    };
    // Header and two entries make 3 x 102 = 306 bytes, the offset at which the cut entry below
    // begins.
    const std::string fd =
        readBytesOf(frontDoor("INB1.HIS", {callAt("A", 5, 10, 0), callAt("B", 5, 11, 0)}));
    // Two entries without a header make 404 bytes.
    const std::string mc =
        readBytesOf(mcMail("MCMAIL2.INH", {callAt("A", 5, 10, 0), callAt("B", 5, 11, 0)}));
    const std::string list = readBytesOf(asciiList("LASTCALL.ASC", {callAt("A", 5, 10, 0)}));
    const std::string nulEntry(102, '\0');
    // The list is 240 bytes long and its last 81 are the entry's line with CR LF. Appending a
    // changed copy of that line puts the damage at offset 240.
    std::string nulLine = list.substr(list.size() - 81);
    nulLine[20] = '\0';
    // Each case damages one file in one way. The undamaged entries must still come out, also those
    // behind the damage: the NUL entry at 102 + 102 = 204 is followed by a good one, and so is the
    // line of 70000 bytes.
    const std::vector<Case> cases = {
        {"FrontDoor entry cut short", "INB1.HIS", fd + fd.substr(102, 50),
         "offset 306: trailing partial entry of 50 bytes (entries are 102)", 2},
        {"McMail history of a wrong size", "MCMAIL2.INH", mc + "1234567",
         "offset 404: trailing partial entry of 7 bytes (entries are 202)", 2},
        {"history shorter than its header", "INB1.HIS", fd.substr(0, 60),
         "offset 0: partial header of 60 bytes (a header is 102)", 0},
        {"info file of 141 bytes", "RELAYDEX.002",
         std::string(140, 'x').replace(0, 4, "\x9E\x1A\x02\x03") + "!",
         "offset 140: trailing partial entry of 1 bytes (entries are 140)", 1},
        {"entry of NUL bytes", "INB1.HIS", fd.substr(0, 204) + nulEntry + fd.substr(204),
         "offset 204: entry of NUL bytes only, skipped", 2},
        {"list line without CR LF", "LASTCALL.ASC", list + "14 OnL@100   tail",
         "offset 240: line without CR LF, skipped", 1},
        {"list line with a NUL byte", "LASTCALL.ASC", list + nulLine,
         "offset 240: NUL byte in line, skipped", 1},
        {"list line of neither layout", "LASTCALL.ASC", list + "a line\r\n",
         "offset 240: line of 6 characters is no entry of the list, skipped", 1},
        {"list line longer than any piece", "LASTCALL.ASC",
         list + std::string(70000, 'x') + "\r\n" + list.substr(list.size() - 81),
         "offset 240: line of more than 65536 bytes, skipped", 2},
        {"file of no format", "NOTES.TXT", "just some words",
         "offset 0: fits no format (15 bytes); name one with --format", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(native(c.file), c.bytes);
        const Result result = run({"--csv", native(c.file)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "relaydex-history: " + native(c.file) + ": " + c.message + "\n");
        // The header row is written even when no entry is good, hence the 1.
        EXPECT_EQ(linesOf(result.out, "\r\n").size(), 1 + c.goodEntries);
        std::filesystem::remove(native(c.file));
    }
}

TEST_F(HistoryProgram, WorkersSideBySideGiveTheBytesAndReportsOfOne) {
    const std::string one = readBytesOf(frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)}));
    CallerRecord local = callAt("Bert, \"B\"", 5, 11, 0);
    local.bps = 0;
    const std::string two = readBytesOf(frontDoor("INB2.HIS", {local}));
    // More entries than one piece holds, with damage in both pieces and at the end.
    std::string file = one.substr(0, 102);
    for (int i = 0; i < 70000; ++i) {
        // Entry i starts at 102 + i x 102, so the two NUL entries lie at 408 and 6732102. The tail
        // follows 70001 blocks, at 7140102.
        if (i == 3 || i == 66000) {
            file += std::string(102, '\0');
        } else {
            // Entries of 11:00 and 10:00 alternate in the pattern two, one, one, so the file is
            // out of time order and the lister has to sort it. Two of the 70000 are damaged, which
            // leaves 69998 to list, and --last 69000 really drops some.
            file += (i % 3 == 0 ? two : one).substr(102);
        }
    }
    file += "tail";
    writeBytes(native("INB7.HIS"), file);
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--csv"},
                                                    {"--json-lines"},
                                                    {},
                                                    {"--csv", "--kind", "local"},
                                                    {"--json"},
                                                    {"--html"},
                                                    {"--csv", "--newest-first"},
                                                    {"--json", "--newest-first", "--kind", "bbs"},
                                                    {"--csv", "--last", "69000"},
                                                    {"--csv", "--last", "3", "--newest-first"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = options;
        args.push_back(native("INB7.HIS"));
        const Result alone = run(args, 1);
        const Result together = run(args, 4);
        // Damage gives exit code 1 and the same three messages under each option set, also where a
        // filter leaves out the entries around it.
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_EQ(together.exitCode, 1);
        EXPECT_EQ(together.out, alone.out);
        EXPECT_EQ(together.err, alone.err);
        EXPECT_EQ(alone.err, "relaydex-history: " + native("INB7.HIS") +
                                 ": offset 408: entry of NUL bytes only, skipped\n" +
                                 "relaydex-history: " + native("INB7.HIS") +
                                 ": offset 6732102: entry of NUL bytes only, skipped\n" +
                                 "relaydex-history: " + native("INB7.HIS") +
                                 ": offset 7140102: trailing partial entry of 4 bytes (entries "
                                 "are 102)\n");
    }
}

TEST_F(HistoryProgram, OnlyALargeFileOfRecordsInTimeOrderIsDecodedSideBySide) {
    const std::string one = readBytesOf(frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)}));
    const std::string later = readBytesOf(frontDoor("INB2.HIS", {callAt("Bert", 5, 11, 0)}));
    std::string inOrder = one;
    // All records carry the same time. Equal times count as in order, so this file qualifies.
    for (std::size_t i = 1; i < history::kSideBySideRecords; ++i) inOrder += one.substr(102);
    writeBytes(native("INB3.HIS"), inOrder);
    // One call of 11:00 comes before the calls of 10:00, which is enough to break the order.
    // substr(102) drops the second header.
    writeBytes(native("INB4.HIS"), later + inOrder.substr(102));
    const std::string listFile = asciiList("LASTCALL.ASC", {callAt("Bert", 5, 11, 0)});
    struct Case {
        const char* what;
        std::string file;
        std::size_t records;
        unsigned workers;
        bool sideBySide;
    };
    const std::size_t enough = history::kSideBySideRecords;
    // Each row after the first changes one condition. The list holds a single entry but is passed
    // the full record count, so it is its format and not its size that rules it out.
    const Case cases[] = {
        {"a large file in time order", native("INB3.HIS"), enough, 4, true},
        {"one worker", native("INB3.HIS"), enough, 1, false},
        {"too few records for the threads", native("INB3.HIS"), enough - 1, 4, false},
        {"a file out of time order", native("INB4.HIS"), enough, 4, false},
        {"a list", listFile, enough, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history::EntrySource source(c.file, 0, std::nullopt, [](const std::string&) {});
        source.prepare();
        EXPECT_EQ(history::decodesSideBySide(source, c.records, c.workers), c.sideBySide);
    }
}

TEST_F(HistoryProgram, FileThatCannotBeReadIsReportedAndTheOthersListed) {
    const std::string good = frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)});
    // The missing file stands first on purpose: its error must not end the run, but it still makes
    // the exit code 1.
    const Result result = run({"--csv", native("MISSING.HIS"), good});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "relaydex-history: " + native("MISSING.HIS") +
                              ": cannot be read: No such file or directory\n");
    EXPECT_EQ(csvColumn(result.out, kNameColumn), (std::vector<std::string>{"Anna"}));
}

TEST_F(HistoryProgram, WholeFilesGiveExitCodeZeroAndNothingOnStandardError) {
    const Result result = run({frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)})});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(HistoryProgram, CsvQuotesCommasAndQuotesAndConvertsTheCodePage) {
    // Byte 0x81 is u with diaeresis in the DOS code page and C3 BC in UTF-8. A quote inside a
    // quoted field is doubled.
    const std::string file = mcMail(
        "MCMAIL2.INH", {callAt("Smith, John \"JJ\"", 5, 10, 0), callAt("M\x81ller", 5, 11, 0)});
    const Result result = run({"--csv", file});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> rows = linesOf(result.out, "\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              "file,offset,format,time,line,kind,name,age,city,flags,bps,security,minutes,seconds,"
              "downloads,download_bytes,download_kb,download_volume,text1,text2,address");
    // The offset is 0 because McMail has no header, and the time stops at the minute because the
    // format keeps no seconds, which also leaves the seconds column empty. 150 kilobytes are shown
    // as 150 x 1024 = 153600 bytes as well.
    EXPECT_EQ(rows[1], file +
                           ",0,mcmail,1996-03-05T10:00,2,bbs,\"Smith, John \"\"JJ\"\"\",34,Leipzig,"
                           "D-R-----,28800,100,5,,7,153600,150,,,,");
    EXPECT_NE(rows[2].find(",M\xC3\xBCller,"), std::string::npos) << rows[2];
}

TEST_F(HistoryProgram, JsonReadsBackWithAJsonParser) {
    const std::string file = frontDoor("INB1.HIS", {callAt("Anna \"A\"", 5, 10, 0)});
    // User defined entries are written with a last argument of true, calls of users with false.
    ASSERT_TRUE(ADDTOFDHIS(
        t->run, userDefinedCall("Node maintenance", "Back at noon", stampOf(1996, 3, 6, 8, 0, 0)),
        target(name("INB1.HIS"), 0, name("LASTC.FD"), 1), true));
    const Result array = run({"--json", file});
    ASSERT_EQ(array.exitCode, 0);
    const nlohmann::json parsed = nlohmann::json::parse(array.out);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["name"], "Anna \"A\"");
    EXPECT_EQ(parsed[0]["age"], 34);
    EXPECT_EQ(parsed[0]["time"], "1996-03-05T10:00:00");
    EXPECT_EQ(parsed[0]["kind"], "bbs");
    EXPECT_EQ(parsed[0]["format"], "frontdoor");
    EXPECT_EQ(parsed[0]["line"], 1);
    // Five minutes online are 300 seconds, and the offset below is that of the first entry after
    // the header of 102 bytes.
    EXPECT_EQ(parsed[0]["seconds"], 300);
    EXPECT_EQ(parsed[0]["offset"], 102);
    EXPECT_EQ(parsed[0]["file"], file);
    // Values an entry does not have are null and not empty strings; the age of the user defined
    // entry below is another.
    EXPECT_TRUE(parsed[0]["address"].is_null());
    EXPECT_EQ(parsed[1]["kind"], "user");
    EXPECT_EQ(parsed[1]["name"], "Node maintenance");
    EXPECT_TRUE(parsed[1]["age"].is_null());

    const Result lines = run({"--json-lines", file});
    ASSERT_EQ(lines.exitCode, 0);
    const std::vector<std::string> objects = linesOf(lines.out);
    ASSERT_EQ(objects.size(), 2u);
    // Both forms must carry the same objects; one line per object lets a reader take them without
    // the array around them.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nlohmann::json::parse(objects[i]), parsed[i]);
    }
}

TEST_F(HistoryProgram, FileNameThatIsNoUtf8StillGivesJson) {
    const std::string file = frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)});
    // A lone byte 0xFF is not valid UTF-8, and JSON text has to be. The byte comes out as U+FFFD,
    // which is EF BF BD. The format is named so that the test does not depend on recognising such
    // a file name.
    const std::string odd = native("INB\xFF.HIS");
    std::filesystem::rename(file, odd);
    const Result result = run({"--json", "--format", "frontdoor", odd});
    ASSERT_EQ(result.exitCode, 0);
    const nlohmann::json parsed = nlohmann::json::parse(result.out);
    EXPECT_EQ(parsed.at(0)["file"], native("INB\xEF\xBF\xBD.HIS"));
}

TEST_F(HistoryProgram, OutputThatCannotBeWrittenGivesExitCodeOne) {
    const std::string file = frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)});
    // Writes to /dev/full fail as on a full disk, so the error must travel from the sink into the
    // exit code and the message.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::ostringstream err;
    int exitCode = -1;
    {
        // The block ends the sink's life before the descriptor it was given is closed.
        history::OutputSink out(platform::NativeHandle{full});
        exitCode = history::runHistory({"--csv", file}, out, err);
    }
    ::close(full);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(err.str(), "relaydex-history: the output could not be written\n");
}

TEST_F(HistoryProgram, EmptyHistoryGivesAnEmptyJsonArray) {
    // A header alone is a whole history without calls. It must give a valid empty array, not empty
    // output, and no error.
    writeBytes(native("INB1.HIS"), std::string(102, '\0'));
    const Result result = run({"--json", native("INB1.HIS")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::array());
}

TEST_F(HistoryProgram, FilesAreMergedInTimeOrderTheEarlierFileFirstAndTheListLast) {
    const std::string first = frontDoor(
        "INB1.HIS",
        {callAt("fd 10:00", 5, 10, 0), callAt("fd 12:00", 5, 12, 0), callAt("fd 14:00", 5, 14, 0)});
    const std::string second = mcMail(
        "MCMAIL2.INH",
        {callAt("mc 09:00", 5, 9, 0), callAt("mc 12:00", 5, 12, 0), callAt("mc 13:00", 5, 13, 0)});
    const std::string list = asciiList("LASTCALL.ASC", {callAt("list 08:00", 5, 8, 0)});
    // The list is named first and holds the earliest hour, yet comes last: it keeps no full date
    // to merge by. At 12:00 both histories have a call, and the one from the file named earlier
    // goes first.
    const Result result = run({"--csv", list, first, second});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(csvColumn(result.out, kNameColumn),
              (std::vector<std::string>{"mc 09:00", "fd 10:00", "fd 12:00", "mc 12:00", "mc 13:00",
                                        "fd 14:00", "list 08:00"}));
}

TEST_F(HistoryProgram, EachFilterSelectsItsEntries) {
    // The times sit on the edges of the filters: a is the last hour of the 4th, b the first minute
    // of the 5th, c at 12:30 and d the first minute of the 6th.
    std::vector<CallerRecord> calls = {callAt("a", 4, 23, 0, 1), callAt("b", 5, 0, 0, 2),
                                       callAt("c", 5, 12, 30, 1), callAt("d", 6, 0, 0, 2)};
    calls[1].bps = 0;  // a local login
    const std::string file = mcMail("MCMAIL1.INH", calls);
    writeBytes(native("LASTC.FD"), "");
    ASSERT_TRUE(ADDTOFDHIS(t->run,
                           userDefinedCall("maintenance", "", stampOf(1996, 3, 5, 13, 0, 0)),
                           target(name("INB2.HIS"), 0, name("LASTC.FD"), 2), true));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    // A day given to --until includes that whole day, so d at 00:00 on the 6th is just outside.
    // --last counts after the other filters: bbs calls up to the 5th are a and c, and the last one
    // of these is c, not d. A count above the number of entries gives them all.
    const std::vector<Case> cases = {
        {{}, {"a", "b", "c", "maintenance", "d"}},
        {{"--since", "1996-03-05"}, {"b", "c", "maintenance", "d"}},
        {{"--since", "1996-03-05T12:30"}, {"c", "maintenance", "d"}},
        {{"--until", "1996-03-05"}, {"a", "b", "c", "maintenance"}},
        {{"--until", "1996-03-05 12:29:59"}, {"a", "b"}},
        {{"--since", "1996-03-05", "--until", "1996-03-05"}, {"b", "c", "maintenance"}},
        // McMail's file name carries its line; FrontDoor stores the task.
        {{"--line", "2"}, {"maintenance"}},
        {{"--line", "1"}, {"a", "b", "c", "d"}},
        {{"--last", "2"}, {"maintenance", "d"}},
        {{"--last", "9"}, {"a", "b", "c", "maintenance", "d"}},
        {{"--kind", "local"}, {"b"}},
        {{"--kind", "user,local"}, {"b", "maintenance"}},
        {{"--kind", "bbs", "--kind", "user"}, {"a", "c", "maintenance", "d"}},
        {{"--kind", "mailer"}, {}},
        {{"--kind", "bbs", "--last", "1", "--until", "1996-03-05"}, {"c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        SCOPED_TRACE(testing::PrintToString(args));
        args.insert(args.begin(), "--csv");
        args.push_back(file);
        args.push_back(native("INB2.HIS"));
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(csvColumn(result.out, kNameColumn), c.names);
    }
}

TEST_F(HistoryProgram, DateFiltersLeaveOutTheListWhichKeepsNoDate) {
    const std::string list = asciiList("LASTCALL.ASC", {callAt("a", 5, 8, 0)});
    // The list keeps the day of the month but neither month nor year, so the date begins with
    // dashes in their place.
    EXPECT_EQ(csvColumn(run({"--csv", list}).out, kTimeColumn),
              (std::vector<std::string>{"---05T08:00"}));
    // Any dated entry here would pass this early limit, so an empty result shows that the missing
    // date itself leaves the list out.
    EXPECT_TRUE(csvColumn(run({"--csv", "--since", "1970-01-01", list}).out, 0).empty());
}

TEST_F(HistoryProgram, BadOptionsGiveExitCodeTwo) {
    const std::string file = frontDoor("INB1.HIS", {callAt("a", 5, 8, 0)});
    // Wrong options are found before anything is listed: the output stays empty although most
    // cases name a good file. 256 is one beyond the highest line, and the first case names no file
    // at all.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--no-such-option", file},
        {"--csv", "--json", file},
        {"--json", "--json-lines", file},
        {"--since", "5.3.1996", file},
        {"--until", "1996-02-30x", file},
        {"--since", "1996-13-01", file},
        {"--line", "256", file},
        {"--line", "one", file},
        {"--last", "0", file},
        {"--kind", "caller", file},
        {"--format", "zip", file},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err, "");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(HistoryProgram, HelpAndVersionEndWithExitCodeZero) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--json-lines"), std::string::npos);
    EXPECT_NE(help.out.find("--since"), std::string::npos);
    const Result version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "relaydex-history 1.05\n");
}

TEST_F(HistoryProgram, FormatOptionReadsAFileOfAnyName) {
    const std::string file = mcMail("MCMAIL2.INH", {callAt("a", 5, 8, 0)});
    // With the new name nothing but the size is left to go by, unless --format decides.
    std::filesystem::rename(file, native("saved.bin"));
    // 202 bytes fit McMail by size alone; as FrontDoor they are a header and a partial entry.
    EXPECT_EQ(run({"--csv", native("saved.bin")}).exitCode, 0);
    const Result forced = run({"--csv", "--format", "frontdoor", native("saved.bin")});
    EXPECT_EQ(forced.exitCode, 1);
    EXPECT_NE(forced.err.find("offset 102: trailing partial entry of 100 bytes"),
              std::string::npos);
}

TEST_F(HistoryProgram, TableFitsEightyColumnsAndTagsEachFileWhenThereAreSeveral) {
    // Name and city are longer than their table columns and the security level is the largest
    // 16-bit value, so the row is as wide as these fields can make it.
    CallerRecord longCall = callAt(std::string(35, 'N'), 5, 10, 0);
    longCall.city = std::string(25, 'C');
    longCall.securityLevel = 65535;
    const std::string first = frontDoor("INB1.HIS", {longCall});
    const std::string second = mcMail("MCMAIL2.INH", {callAt("Ute", 5, 11, 0)});
    const Result one = run({first});
    ASSERT_EQ(one.exitCode, 0);
    const std::vector<std::string> oneLines = linesOf(one.out);
    // With one file there is no list of files: just the column heads and the entry.
    ASSERT_EQ(oneLines.size(), 2u);
    EXPECT_EQ(oneLines[0],
              "Time                 Ln Kind   Name               Age City             Bps  Min");
    // The writer has cut the caller text and its age; the table cuts the name
    // again. The time is ISO 8601 with the seconds the file keeps.
    EXPECT_EQ(oneLines[1],
              "1996-03-05T10:00:00   1 bbs    NNNNNNNNNNNNNNNN..     CCCCCCCCCCC..  28800    5");

    const Result both = run({first, second});
    const std::vector<std::string> lines = linesOf(both.out);
    // Two lines naming the files, the column heads and two entries make five. Each entry then
    // starts with the number of its file.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "#1 " + first);
    EXPECT_EQ(lines[1], "#2 " + second);
    EXPECT_TRUE(lines[3].starts_with(" 1 1996-03-05T10:00:00")) << lines[3];
    // McMail keeps no seconds.
    EXPECT_TRUE(lines[4].starts_with(" 2 1996-03-05T11:00  ")) << lines[4];
    // Starts after the two lines that name files, since a path may be of any length. A width of 79
    // keeps a terminal of 80 columns from wrapping.
    for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 79u) << lines[i];
}

TEST_F(HistoryProgram, MailerEntriesShowTheirTextsAndAddress) {
    // The time is six 16-bit words, low byte first: D1 07 is 0x07D1, the year 2001. The length is
    // passed to the string because the literal contains NUL bytes, which would otherwise end it.
    std::string entry = std::string("\xD1\x07\x07\x00\x0E\x00\x03\x00\x04\x00\x05\x00", 12);
    entry += std::string("\x02\x00\xF0\x00\xD2\x04\x05\x00", 8);  // 2:240/1234.5
    // A text field is a length byte and a fixed area: 15 for the caller text, padded with blanks
    // to 31 bytes in total. The city below works the same way with 12 and 38 bytes.
    std::string caller(1, '\x0F');
    caller += "The Outpost BBS";
    caller.resize(31, ' ');
    std::string city(1, '\x0C');
    city += "Mail session";
    city.resize(38, ' ');
    // 12 bytes of time, 8 of address, 31 and 38 of text, 3 and 10 at the end make the 102 that the
    // next line checks. Without that check a slip in one field would shift the rest.
    entry += caller + city + std::string("\x01\x5F\x00", 3) + std::string(10, '\0');
    ASSERT_EQ(entry.size(), 102u);
    writeBytes(native("INB1.HIS"), std::string(102, '\0') + entry);
    const Result result = run({"--csv", native("INB1.HIS")});
    ASSERT_EQ(result.exitCode, 0);
    // In a mailer's entry the two texts go to text1 and text2 and not to name and city, and the
    // columns of a user's call stay empty.
    EXPECT_EQ(linesOf(result.out, "\r\n").at(1),
              native("INB1.HIS") +
                  ",102,frontdoor,2001-07-14T03:04:05,1,mailer,,,,,,,,,,,,,"
                  "The Outpost BBS,Mail session,2:240/1234.5");
    const Result table = run({native("INB1.HIS")});
    EXPECT_EQ(linesOf(table.out).at(1),
              "2001-07-14T03:04:05   1 mailer The Outpost BBS        Mail session  2:240/1234.5");
}

TEST(RecogniseFormat, FromNameAndSize) {
    using history::Format;
    // Byte 51 of an entry is the length of the city text. FrontDoor's area holds 37 characters, so
    // a length of 38 can belong to InterMail alone.
    const std::string imEntry = [] {
        std::string header(102, '\0');
        std::string entry(102, ' ');
        entry[51] = 38;  // a city text longer than FrontDoor's
        return header + entry;
    }();
    std::string fdEntry = std::string(102, '\0') + std::string(102, ' ');
    fdEntry[102 + 51] = 10;
    fdEntry[102 + 89] = 0;  // task 0, then the seconds online
    struct Case {
        const char* path;
        std::uint64_t size;
        std::string firstBytes;
        std::optional<Format> expected;
    };
    // The name decides where it is distinct, whatever its case. INBOUND.HIS is used by both
    // mailers, so the bytes have to tell. Without a telling name the size counts: 404 is two
    // McMail entries, but 10302 is both 51 x 202 and 101 x 102, and an ambiguous size gives no
    // format instead of a guess.
    const std::vector<Case> cases = {
        {"/x/MCMAIL2.INH", 202, "", Format::McMail},
        {"/x/mcmail12.inh", 0, "", Format::McMail},
        {"/x/INBOUND.002", 204, "", Format::InterMail},
        {"/x/INB3.HIS", 204, "", Format::FrontDoor},
        {"/x/INBOUND.HIS", 204, imEntry, Format::InterMail},
        {"/x/INBOUND.HIS", 204, fdEntry, Format::FrontDoor},
        {"/x/LASTCALL.IM", 84, "", Format::Lastcaller},
        {"/x/LASTCALL.FD", 200, "", Format::Lastcaller},
        {"/x/LASTCALL.007", 84, "", Format::Lastcaller},
        {"/x/LASTC12.FD", 84, "", Format::Lastcaller},
        {"/x/RELAYDEX.001", 140, "", Format::Info},
        {"/x/LASTCALL.ASC", 0, "", Format::AsciiList},
        {"/x/callers.txt", 400, std::string(kAsciiListHeaderLine1) + "\r\n", Format::AsciiList},
        {"/x/saved", 140, "", Format::Info},
        {"/x/saved", 404, "", Format::McMail},
        {"/x/saved", 306, imEntry, Format::InterMail},
        {"/x/saved", 10302, "", std::nullopt},  // 51 McMail entries or a header and 100
        {"/x/saved", 100, "", std::nullopt},
        {"/x/LASTCALL.DAT", 1400, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        EXPECT_EQ(history::recogniseFormat(c.path, c.size, c.firstBytes), c.expected);
    }
}

TEST(ParseFilterTime, DatesAndTimesOfTheFilters) {
    // The second argument says which end of the span is meant. False fills the missing parts with
    // the earliest values, true with the latest, so a day becomes 00:00:00 or 23:59:59.
    const auto day = history::parseFilterTime("1996-03-05", false);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->hour, 0);
    EXPECT_EQ(day->second, 0);
    const auto endOfDay = history::parseFilterTime("1996-03-05", true);
    ASSERT_TRUE(endOfDay);
    EXPECT_EQ(endOfDay->hour, 23);
    EXPECT_EQ(endOfDay->second, 59);
    // Here just the seconds are missing and become 59, so a limit of 14:07 takes in that whole
    // minute.
    const auto minute = history::parseFilterTime("1996-03-05T14:07", true);
    ASSERT_TRUE(minute);
    EXPECT_EQ(minute->minute, 7);
    EXPECT_EQ(minute->second, 59);
    // Digits may not be left out, a T must be followed by hour and minute, and 24:00 and second 60
    // are out of range.
    for (const char* bad : {"1996-3-5", "1996-03-05T", "1996-03-05T14", "1996-03-05T24:00",
                            "1996-03-05 14:07:60", "1996-03-05x14:07", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(history::parseFilterTime(bad, false));
    }
}

TEST(HistoryBinary, ReadsWithoutChangingTheFileAndExitsWithTheCode) {
    TempDir dir;
    const std::string file = dir.file("MCMAIL2.INH");
    writeBytes(file, "short");
    // The modification time is compared to the nanosecond below, so that even a write of the same
    // bytes would show.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string command = std::string(RELAYDEX_HISTORY_BINARY) + " --csv '" + file + "' > '" +
                                dir.file("out") + "' 2> '" + dir.file("err") + "'";
    // system returns a wait status and not the exit code, hence WEXITSTATUS. The 5 bytes are less
    // than one McMail entry, which is damage and gives 1.
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readBytesOf(file), "short");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readBytesOf(dir.file("err")),
              "relaydex-history: " + file +
                  ": offset 0: trailing partial entry of 5 bytes (entries are 202)\n");
    EXPECT_EQ(linesOf(readBytesOf(dir.file("out")), "\r\n").size(), 1u);
}

// The fields of one CSV row as RFC 4180 reads them.
std::vector<std::string> csvFields(const std::string& row) {
    // Starts with one empty field, so an empty row gives one field and "a," gives two.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        // A doubled quote inside quotes stands for one quote and is taken first, with both
        // characters used up. Another quote opens or closes the quoting. So "a,""b""" in quotes is
        // the single field a,"b".
        if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::vector<std::string>> csvRows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    // Rows are cut at CR LF before quotes are looked at, so this works for output whose fields
    // hold no line end, such as the lister's, which escapes them in file names.
    const std::vector<std::string> lines = linesOf(csv, "\r\n");
    for (std::size_t r = 1; r < lines.size(); ++r) rows.push_back(csvFields(lines[r]));
    return rows;
}

// These count on from kTimeColumn and kNameColumn in the same header row.
constexpr std::size_t kLineColumn = 4;
constexpr std::size_t kAgeColumn = 7;
constexpr std::size_t kKindColumn = 5;
constexpr std::size_t kSecondsColumn = 13;
constexpr std::size_t kKilobytesColumn = 16;

// Reads quoted fields properly, which csvColumn does not, and fails on a row that is too short
// instead of giving a wrong field.
std::vector<std::string> column(const std::string& csv, std::size_t index) {
    std::vector<std::string> values;
    for (const auto& row : csvRows(csv)) values.push_back(row.at(index));
    return values;
}

// The logout is set to the next full hour, so calls that begin in the same hour differ in their
// login time alone and the order tests depend on nothing else.
CallerRecord callAtSecond(std::string name, int hour, int minute, int second) {
    CallerRecord caller = callAt(std::move(name), 5, hour, minute);
    caller.loginTime = stampOf(1996, 3, 5, hour, minute, second);
    caller.logoutTime = stampOf(1996, 3, 5, hour + 1, 0, 0);
    return caller;
}

TEST_F(HistoryProgram, McMailCallerWithAnEmptyNameHasTheAgeAndNoName) {
    // Name and age share one text in the history, so an empty name must not make the reader take
    // the age for the name.
    const std::string file = mcMail("MCMAIL2.INH", {callAt("", 5, 10, 0)});
    const Result result = run({"--csv", file});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(csvRows(result.out).size(), 1u);
    EXPECT_EQ(csvRows(result.out)[0].at(kNameColumn), "");
    EXPECT_EQ(csvRows(result.out)[0].at(kAgeColumn), "34");
}

TEST_F(HistoryProgram, NamesWithBracketsKeepThemAndGiveTheLastBracketAsAge) {
    // The writer puts the age in brackets behind the name. Brackets that belong to the name come
    // earlier in the text and must stay with it, even where they contain a digit as in (the 2nd).
    for (const auto& [name, age] :
         {std::pair<std::string, std::string>{"Bob (Jr) Smith", "34"}, {"Ann (the 2nd)", "34"}}) {
        SCOPED_TRACE(name);
        const std::string file = frontDoor("INB1.HIS", {callAt(name, 5, 10, 0)});
        const Result result = run({"--csv", file});
        EXPECT_EQ(column(result.out, kNameColumn), std::vector<std::string>{name});
        EXPECT_EQ(column(result.out, kAgeColumn), std::vector<std::string>{age});
        // frontDoor adds to an existing file, so without this the second round would list two
        // calls.
        std::filesystem::remove(file);
    }
}

TEST_F(HistoryProgram, TableNeverCutsANumber) {
    CallerRecord fast = callAt("Speedy", 5, 10, 0);
    // Seven digits are wider than the column. The number must appear whole and the row must still
    // fit the 79 characters.
    fast.bps = 6553500;
    const std::string file = mcMail("MCMAIL2.INH", {fast});
    const std::vector<std::string> lines = linesOf(run({file}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" 6553500 "), std::string::npos) << lines[1];
    EXPECT_LE(lines[1].size(), 79u);

    std::vector<std::string> files;
    for (int i = 1; i <= 105; ++i) {
        // MCMAIL2.INH was already used above, but mcMail empties it first, so each of the 105
        // files holds one call.
        files.push_back(mcMail("MCMAIL" + std::to_string(i) + ".INH", {callAt("A", 5, 10, 0)}));
    }
    const std::vector<std::string> many = linesOf(run(files).out);
    // 105 lines naming the files, one line of column heads and 105 entries. The first entry is
    // therefore at index 106, and its file number is padded to the three digits of 105. Equal
    // times keep the order of the files.
    ASSERT_EQ(many.size(), 105u + 1 + 105);
    EXPECT_TRUE(many.back().starts_with("105 1996-03-05T10:00")) << many.back();
    EXPECT_TRUE(many[106].starts_with("  1 1996-03-05T10:00")) << many[106];
}

TEST_F(HistoryProgram, EntriesAppendedAsCallsEndAreListedInLoginOrderToTheSecond) {
    // Several lines share the file: the long call of 10:00 ends last.
    const std::string file = frontDoor(
        "INB1.HIS", {callAtSecond("10:05", 10, 5, 0), callAtSecond("10:10", 10, 10, 0),
                     callAtSecond("10:00:30", 10, 0, 30), callAtSecond("10:00:10", 10, 0, 10)});
    const std::string other = mcMail("MCMAIL2.INH", {callAt("mc 10:07", 5, 10, 7)});
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    // The file's own order is 10:05, 10:10, 10:00:30, 10:00:10. --last 1 must give 10:10, the
    // latest login, and not the entry that stands last in the file. The limits at 10:00:20 and
    // 10:00:29 fall between two calls of the same minute, so the seconds have to count.
    const std::vector<Case> cases = {
        {{}, {"10:00:10", "10:00:30", "10:05", "mc 10:07", "10:10"}},
        {{"--last", "1"}, {"10:10"}},
        {{"--last", "2"}, {"mc 10:07", "10:10"}},
        {{"--newest-first"}, {"10:10", "mc 10:07", "10:05", "10:00:30", "10:00:10"}},
        {{"--newest-first", "--last", "2"}, {"10:10", "mc 10:07"}},
        {{"--since", "1996-03-05T10:00:20"}, {"10:00:30", "10:05", "mc 10:07", "10:10"}},
        {{"--until", "1996-03-05T10:00:29"}, {"10:00:10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--csv");
        args.push_back(file);
        args.push_back(other);
        // One and four workers must agree, since a file out of order needs sorting whichever way
        // it is read.
        for (unsigned workers : {1u, 4u}) {
            const Result result = run(args, workers);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(column(result.out, kNameColumn), c.names);
        }
    }
}

TEST_F(HistoryProgram, LastcallerFileIsMergedByItsTimeNotListedAfterTheHistories) {
    const std::string history = frontDoor("INB1.HIS", {callAt("late", 5, 12, 0)});
    // The writer is given a file of blanks of the size it keeps, 84 bytes, and puts the call into
    // it.
    writeBytes(native("LASTCALL.FD"), std::string(84, ' '));
    ASSERT_TRUE(
        TOFDIMLAST(t->run, callAt("early", 5, 9, 0), target("", 0, name("LASTCALL.FD")), false));
    const Result result = run({"--csv", history, native("LASTCALL.FD")});
    // A lastcaller file keeps the full date, so 09:00 goes before 12:00 although the file is named
    // second. This sets it apart from the ASCII list.
    EXPECT_EQ(column(result.out, kNameColumn), (std::vector<std::string>{"early", "late"}));
}

TEST_F(HistoryProgram, FrontDoorHistoryWithoutATaskShowsNoLineAndIsLineOne) {
    const std::string file = frontDoor("INBOUND.HIS", {callAt("Anna", 5, 10, 0)}, 0);
    const Result result = run({"--csv", file});
    EXPECT_EQ(column(result.out, kLineColumn), std::vector<std::string>{""});
    EXPECT_EQ(column(run({"--csv", "--line", "1", file}).out, kNameColumn),
              std::vector<std::string>{"Anna"});
    EXPECT_TRUE(column(run({"--csv", "--line", "0", file}).out, kNameColumn).empty());
}

TEST_F(HistoryProgram, ValuesNoWriterMakesAreDamageReportedOncePerRun) {
    const std::string fd = readBytesOf(frontDoor("INB1.HIS", {callAt("A", 5, 10, 0)}));
    std::string badDate = fd;
    for (const auto& [at, value] :
         {std::pair{0, 1997}, {2, 13}, {4, 32}, {6, 25}, {8, 61}, {10, 61}}) {
        // Each value is a 16-bit word, low byte first, written over the entry's time after the
        // header of 102 bytes. 1997 is 0x07CD and becomes CD 07.
        badDate[102 + at] = static_cast<char>(value & 0xFF);
        badDate[102 + at + 1] = static_cast<char>(value >> 8);
    }
    writeBytes(native("LASTCALL.FD"), "");
    // ADDTOIMHIS adds to a history that is there, so the file is removed to start from none.
    std::filesystem::remove(native("INBOUND.HIS"));
    ASSERT_TRUE(ADDTOIMHIS(t->run, callAt("A", 5, 10, 0),
                           target(name("INBOUND.HIS"), 1, name("LASTCALL.FD")), false));
    ASSERT_TRUE(ADDTOIMHIS(t->run, callAt("B", 5, 11, 0),
                           target(name("INBOUND.HIS"), 1, name("LASTCALL.FD")), false));
    const std::string im = readBytesOf(native("INBOUND.HIS"));
    std::string noise;
    // A fixed formula gives the same bytes on each run. Their number, three times 202, fits McMail
    // exactly, so the size gives no hint and the values themselves must be rejected.
    for (int i = 0; i < 202 * 3; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
        std::string message;
    };
    // InterMail's longer city area reaches over the bytes where FrontDoor keeps the seconds. Two
    // blanks there read as 0x2020 = 8224 seconds, which cannot belong to a call of 5 minutes. Ten
    // entries of zeros are 10 x 102 = 1020 bytes and give one message: the first entry and the 9
    // after it.
    const std::vector<Case> cases = {
        {"a FrontDoor date of 1997-13-32 25:61:61", "INB1.HIS", badDate,
         "offset 102: login time 1997-13-32 25:61:61 is no time a writer stores, skipped"},
        {"an InterMail history named as FrontDoor's", "INB5.HIS", im,
         "offset 102: 8224 seconds do not fit 5 minutes online, skipped, and so is the entry "
         "after it"},
        {"random bytes as a McMail history", "MCMAIL1.INH", noise, ""},
        {"ten entries of zeros", "INB1.HIS", fd.substr(0, 102) + std::string(1020, '\0'),
         "offset 102: entry of NUL bytes only, skipped, and so are the 9 entries after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(native(c.file), c.bytes);
        const Result result = run({"--csv", native(c.file)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(linesOf(result.out, "\r\n").size(), 1u) << result.out;
        // A run of bad entries must give one line, not one per entry, or a wrong format would
        // flood the sysop with messages.
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        // The noise case leaves its message empty, as the count of one line is what matters there.
        if (!c.message.empty()) {
            EXPECT_EQ(result.err, "relaydex-history: " + native(c.file) + ": " + c.message + "\n");
        }
        std::filesystem::remove(native(c.file));
    }
}

TEST_F(HistoryProgram, FilesThatAreNotRegularAreNamedForWhatTheyAre) {
    const std::string fifo = native("INB9.HIS");
    // Nothing writes to this FIFO. A plain blocking open for reading would wait for a writer, so
    // the test also shows that the lister does not hang on one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"/dev/null", "a character device"},
        {fifo, "a pipe (FIFO)"},
        {dir.path.string(), "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result result = run({"--csv", c.path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "relaydex-history: " + c.path + ": cannot be read: it is " + c.what +
                                  ", not a regular file\n");
    }
    // Standard input has no name to go by, so leaving out --format is an error in the options,
    // with code 2, and not a file that cannot be read.
    const Result noFormat = run({"--csv", "-"});
    EXPECT_EQ(noFormat.exitCode, 2);
    EXPECT_NE(noFormat.err.find("--format"), std::string::npos);
}

TEST_F(HistoryProgram, OneDownloadFigurePerCallAndSecondsBeyondAWord) {
    CallerRecord big = callAt("Big", 5, 0, 0);
    // Both figures exceed 65535, the most a 16-bit word holds: 89414 kilobytes and, below,
    // 23:59:59 online, which is 23 x 3600 + 59 x 60 + 59 = 86399 seconds. Cut to a word they would
    // come out as 23878 and 20863.
    big.downloadKilobytes = 89414;
    big.loginTime = stampOf(1996, 3, 5, 0, 0, 0);
    big.logoutTime = stampOf(1996, 3, 5, 23, 59, 59);
    const std::string file = frontDoor("INB1.HIS", {big});
    const Result result = run({"--csv", file});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(column(result.out, kKilobytesColumn), std::vector<std::string>{"89414"});
    EXPECT_EQ(column(result.out, kSecondsColumn), std::vector<std::string>{"86399"});
}

TEST_F(HistoryProgram, MailerEntryWithEmptyCountsIsTheMailersAndAUserDefinedOneIsUser) {
    std::string entry = std::string("\xD1\x07\x07\x00\x0E\x00\x03\x00\x04\x00\x05\x00", 12);
    // No address and, further down, no task, seconds or counts: the entry has to be known as the
    // mailer's without them.
    entry += std::string(8, '\0');
    std::string caller(1, '\x0F');
    caller += "The Outpost BBS";
    // The length byte says where the text ends, so padding with NUL bytes must read the same as
    // the blanks in the test above.
    caller.resize(31, '\0');  // the mailer pads with NUL bytes
    std::string city(1, '\x0C');
    city += "Mail session";
    city.resize(38, '\0');
    entry += caller + city + std::string(13, '\0');
    ASSERT_EQ(entry.size(), 102u);
    writeBytes(native("INB1.HIS"), std::string(102, '\0') + entry);
    writeBytes(native("LASTC.FD"), "");
    // Added by the converter's writer to the same file, one day later, so it is listed second and
    // must be told apart from the mailer's entry before it.
    ASSERT_TRUE(ADDTOFDHIS(t->run,
                           userDefinedCall("Maintenance", "", stampOf(2001, 7, 15, 8, 0, 0)),
                           target(name("INB1.HIS"), 0, name("LASTC.FD"), 1), true));
    const Result result = run({"--csv", native("INB1.HIS")});
    EXPECT_EQ(column(result.out, kKindColumn), (std::vector<std::string>{"mailer", "user"}));
}

TEST_F(HistoryProgram, OptionsTakeWhatASysopTypesAndSayPlainlyWhatIsWrong) {
    const std::string file = frontDoor("INB1.HIS", {callAt("a", 5, 8, 0)});
    EXPECT_EQ(column(run({"--csv", "--kind", "BBS", file}).out, kNameColumn),
              std::vector<std::string>{"a"});
    EXPECT_EQ(run({"--csv", "--format", "FrontDoor", file}).exitCode, 0);
    // The messages name the value that was typed and what would be accepted. 1997-02-31 has the
    // right form but is no day of the calendar.
    for (const auto& [args, message] :
         {std::pair<std::vector<std::string>, std::string>{
              {"--last", "0", file}, "--last: 0 is not a count of entries (1 or more)"},
          {{"--since", "1997-02-31", file}, "1997-02-31 is no local time"},
          {{"--line", "256", file}, "256 is not a line from 0 to 255"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        // Short enough to rule out the whole help text being printed along with the message.
        EXPECT_LT(result.err.size(), 200u) << result.err;
    }
    const Result help = run({"--help"});
    for (const char* cliType : {"TEXT", "UINT", "INT", "POSITIVE", "DATE"}) {
        EXPECT_EQ(help.out.find(std::string(":") + cliType), std::string::npos) << cliType;
    }
    EXPECT_NE(help.out.find("--newest-first"), std::string::npos);
    EXPECT_NE(help.out.find("--html"), std::string::npos);
}

TEST_F(HistoryProgram, CsvGuardsFormulasKeepsHandlesReadableAndQuotesEveryComma) {
    struct Case {
        std::string name;
        std::string cell;  // as it goes out
    };
    // A spreadsheet takes a cell that begins with =, +, - or @ for a formula, so an apostrophe
    // goes in front. The same characters later in the text do no harm, and Zeus-= stays as it is.
    std::vector<Case> cases = {
        {"=HYPERLINK(x)", "'=HYPERLINK(x)"}, {"+1+2", "'+1+2"},
        {"-=Zeus=-", "'-=Zeus=-"},           {"@SUM(A1)", "'@SUM(A1)"},
        {"Smith, John", "\"Smith, John\""},  {"Zeus-=", "Zeus-="},
    };
    // A comma at every place of the first two blocks of eight bytes.
    for (std::size_t at = 0; at < 16; ++at) {
        std::string name = "abcdefghijklmnop";
        name[at] = ',';
        cases.push_back({name, "\"" + name + "\""});
    }
    std::vector<CallerRecord> calls;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // One minute between the calls keeps the rows in the order of the cases. There are 22, so
        // the last begins at 10:21.
        calls.push_back(callAt(cases[i].name, 5, 10, static_cast<int>(i)));
    }
    const std::string file = mcMail("MCMAIL2.INH", calls);
    const std::vector<std::string> rows = linesOf(run({"--csv", file}).out, "\r\n");
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The comma before the cell and the age after it pin the whole cell, so additional
        // characters on either side would fail.
        EXPECT_NE(rows[i + 1].find("," + cases[i].cell + ",34,"), std::string::npos) << rows[i + 1];
    }
}

TEST_F(HistoryProgram, FileNamesWithLineEndsQuotesOrNoUtf8AreEscapedAsInJson) {
    const std::string file = frontDoor("INB1.HIS", {callAt("Anna", 5, 10, 0)});
    // A CR LF in a file name would split a CSV row or a table line in two. In both forms it is
    // written as the characters \r\n, and the byte that is no UTF-8 as U+FFFD.
    const std::string odd = native("a\r\nb\"c,\xFF.HIS");
    std::filesystem::rename(file, odd);
    const Result csv = run({"--csv", "--format", "frontdoor", odd});
    ASSERT_EQ(csv.exitCode, 0);
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(csvFields(rows[1]).at(0), native("a\\r\\nb\"c,\xEF\xBF\xBD.HIS"));
    // The same file is given twice because the lines that name files appear when there are
    // several.
    const Result table = run({"--format", "frontdoor", odd, odd});
    EXPECT_EQ(linesOf(table.out).at(0), "#1 " + native("a\\r\\nb\"c,\xEF\xBF\xBD.HIS"));
    const Result json = run({"--json", "--format", "frontdoor", odd});
    // The JSON parser undoes the escapes, so here the real CR and LF are back.
    EXPECT_EQ(nlohmann::json::parse(json.out).at(0)["file"], native("a\r\nb\"c,\xEF\xBF\xBD.HIS"));
}

TEST(RecogniseFormat, FrontDoorCityOfExactlyItsAreaIsFrontDoor) {
    std::string bytes = std::string(102, '\0') + std::string(102, ' ');
    bytes[102 + 51] = 37;  // the longest city FrontDoor keeps
    bytes[102 + 89] = 1;   // then the task
    // Seconds are a word with the low byte first: 44 + 1 x 256 = 300. The rest of the entry is
    // blanks, so these bytes make it a plausible FrontDoor entry.
    bytes[102 + 90] = 44;  // and the seconds
    bytes[102 + 91] = 1;
    EXPECT_EQ(history::recogniseFormat("/x/INBOUND.HIS", 204, bytes), history::Format::FrontDoor);
    // One more character than the area holds is enough to turn the same bytes into an InterMail
    // history.
    bytes[102 + 51] = 38;
    EXPECT_EQ(history::recogniseFormat("/x/INBOUND.HIS", 204, bytes), history::Format::InterMail);
}

TEST(HistoryBinary, ReadsStandardInputWithAFormat) {
    TempDir dir;
    std::string file = std::string(102, '\0');
    writeBytes(dir.file("in"), file);
    // The pipe gives the program input it cannot seek in or ask for its size, unlike a redirected
    // file.
    const std::string command = "cat '" + dir.file("in") + "' | " +
                                std::string(RELAYDEX_HISTORY_BINARY) +
                                " --json --format frontdoor - > '" + dir.file("out") + "'";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    EXPECT_EQ(nlohmann::json::parse(readBytesOf(dir.file("out"))), nlohmann::json::array());
}

TEST_F(HistoryProgram, WebPageShowsTheNewestCallsWithEveryCallerTextAsTextInABrowser) {
    const std::string file = mcMail("MCMAIL2.INH", {callAt("Old Caller", 5, 9, 0),
                                                    callAt("<script>alert('x')</script>", 5, 10, 0),
                                                    callAt("J\x81rgen & \"Sons\"", 5, 11, 0)});
    const std::string page = native("page.html");
    // --last 2 drops the oldest call, and the page puts the newest first, so the 11:00 call is
    // expected before the one of 10:00. The title is escaped like the texts of callers.
    const std::string command = std::string(RELAYDEX_HISTORY_BINARY) +
                                " --html --title 'Last callers of <The Outpost>' --last 2 '" +
                                file + "' > '" + page + "'";
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    const std::string html = readBytesOf(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("Old Caller"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos) << "the page needs no other file";
    EXPECT_LT(html.find("J\xC3\xBCrgen &amp; &quot;Sons&quot;"),
              html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"));
    EXPECT_NE(html.find("<title>Last callers of &lt;The Outpost&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<time datetime=\"1996-03-05T11:00\">1996-03-05 11:00</time>"),
              std::string::npos);

    // The checks of the page's text are done by now; what follows needs a browser and is skipped
    // without one.
    if (std::system("command -v chromium > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "chromium is not installed: the page was not tried in a browser";
    }
    const std::string browser =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu "
        "--no-first-run --user-data-dir='" +
        native("profile") + "' ";
    const std::string dom = native("dom.html");
    // The browser parses the page and writes its document out again. A name that had become markup
    // would show here as an element.
    ASSERT_EQ(
        WEXITSTATUS(std::system(
            (browser + "--dump-dom 'file://" + page + "' > '" + dom + "' 2> /dev/null").c_str())),
        0);
    const std::string shown = readBytesOf(dom);
    // No script ran and none is in the document: the name is text.
    EXPECT_NE(shown.find("<title>Last callers of &lt;The Outpost&gt;</title>"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("<script"), std::string::npos);
    // In text the browser writes quotes plainly again and escapes just &, < and >, so the expected
    // strings differ from those in the page itself.
    EXPECT_NE(shown.find("&lt;script&gt;alert('x')&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(shown.find("J\xC3\xBCrgen &amp; \"Sons\""), std::string::npos);
    const std::string screenshot = native("last-callers.png");
    std::system((browser + "--window-size=900,330 --screenshot='" + screenshot + "' 'file://" +
                 page + "' > /dev/null 2>&1")
                    .c_str());
    const std::string png = readBytesOf(screenshot);
    // The exit status of the browser is not looked at; a file that begins as a PNG does is the
    // sign that the page was drawn.
    EXPECT_TRUE(png.starts_with("\x89PNG")) << "no screenshot";
    if (const char* keep = std::getenv("RELAYDEX_KEEP_SCREENSHOT")) {
        std::filesystem::copy_file(screenshot, keep,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(HistoryProgram, LargeFileMergedWithASmallOneGivesTheSameOrderOnEveryNumberOfWorkers) {
    const std::string one = readBytesOf(frontDoor("INB1.HIS", {callAt("fd", 5, 0, 0)}));
    // A call a second from 1996-03-05 00:00:00 on, one file in time order.
    std::string big = one.substr(0, 102);
    for (int i = 0; i < 70000; ++i) {
        std::string entry = one.substr(102);
        // Second i of the day as date and time: i = 32400 is 09:00:00 and the last, 69999, is
        // 19:26:39. Year to second are then stored as words, low byte first.
        const int fields[] = {1996, 3, 5 + i / 86400, i % 86400 / 3600, i % 3600 / 60, i % 60};
        for (int f = 0; f < 6; ++f) {
            entry[2 * f] = static_cast<char>(fields[f] & 0xFF);
            entry[2 * f + 1] = static_cast<char>(fields[f] >> 8);
        }
        big += entry;
    }
    writeBytes(native("INB1.HIS"), big);
    // One call falls on the first entry of the large file, one in its middle, one in its last
    // minute and one after its end, so the merge is tried at both edges.
    const std::string small =
        mcMail("MCMAIL2.INH", {callAt("mc 00:00", 5, 0, 0), callAt("mc 09:00", 5, 9, 0),
                               callAt("mc 19:26", 5, 19, 26), callAt("mc 20:00", 5, 20, 0)});
    const Result forward = run({"--csv", native("INB1.HIS"), small}, 1);
    ASSERT_EQ(forward.exitCode, 0) << forward.err;
    const std::vector<std::string> times = column(forward.out, kTimeColumn);
    ASSERT_EQ(times.size(), 70004u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Compares 16 characters, up to the minute, because the McMail times have no seconds and a
        // longer comparison would set texts of different form against each other.
        ASSERT_LE(times[i - 1].substr(0, 16), times[i].substr(0, 16)) << i;
    }
    const std::vector<std::string> names = column(forward.out, kNameColumn);
    // At an equal time the earlier file first.
    EXPECT_EQ(names[0], "fd");
    EXPECT_EQ(names[1], "mc 00:00");
    // mc 00:00 at index 1 moves the later calls of the large file up by one, so its 09:00:00,
    // entry 32400, is at 32401 and the McMail call of that time follows at 32402.
    EXPECT_EQ(names[9 * 3600 + 2], "mc 09:00");
    EXPECT_EQ(names.back(), "mc 20:00");
    EXPECT_EQ(run({"--csv", native("INB1.HIS"), small}, 4).out, forward.out);

    std::vector<std::string> rows = linesOf(forward.out, "\r\n");
    // Newest first must be the exact reverse, with calls of equal time turned round as well. The
    // header row stays in its place.
    std::reverse(rows.begin() + 1, rows.end());
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        const Result backward =
            run({"--csv", "--newest-first", native("INB1.HIS"), small}, workers);
        EXPECT_EQ(linesOf(backward.out, "\r\n"), rows);
    }
}

TEST(Workers, AsManyAsTheAffinityMaskAllows) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(history::processorsAllowed(), static_cast<unsigned>(CPU_COUNT(&before)));
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the first processor that is allowed now, since one outside the present mask might be
    // refused.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The value is kept and the old mask put back before it is checked, so that a wrong count does
    // not leave the tests that follow pinned to one processor.
    const unsigned pinned = history::processorsAllowed();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1u);
}

TEST(HistoryBinary, HelpAndVersionGoToStandardOutputWithExitCodeZero) {
    TempDir dir;
    // The short forms -h and -V are tried as well. The output is one of two texts, and nothing may
    // go to standard error.
    for (const char* option : {"--help", "--version", "-V", "-h"}) {
        SCOPED_TRACE(option);
        const std::string command = std::string(RELAYDEX_HISTORY_BINARY) + " " + option + " > '" +
                                    dir.file("out") + "' 2> '" + dir.file("err") + "'";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
        EXPECT_EQ(readBytesOf(dir.file("err")), "");
        const std::string out = readBytesOf(dir.file("out"));
        EXPECT_TRUE(out == "relaydex-history 1.05\n" || out.starts_with("Usage: relaydex-history"))
            << out;
    }
}

TEST_F(HistoryProgram, WebPageOfANodeWithoutCallsSaysSo) {
    writeBytes(native("INB1.HIS"), std::string(102, '\0'));
    const Result empty = run({"--html", native("INB1.HIS")});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_NE(empty.out.find("<tr><td colspan=\"7\">No calls yet</td></tr>"), std::string::npos);
    EXPECT_TRUE(empty.out.ends_with("</html>\n"));
    // A mailer's own session is no call for the page.
    std::string session = std::string("\xD1\x07\x07\x00\x0E\x00\x03\x00\x04\x00\x05\x00", 12);
    session += std::string("\x02\x00\xF0\x00\xD2\x04\x05\x00", 8);
    // countedField takes the size of the text area without its length byte: 30 and 37 give fields
    // of 31 and 38 bytes, and 20 + 31 + 38 + 13 make 102.
    session += countedField("The Outpost BBS", 30) + countedField("Mail session", 37);
    session += std::string(13, '\0');
    ASSERT_EQ(session.size(), 102u);
    writeBytes(native("INB3.HIS"), std::string(102, '\0') + session);
    const Result sessions = run({"--html", native("INB3.HIS")});
    // The file does hold an entry, so this differs from the empty history above: the page counts
    // calls, not entries, and must not show the mailer's text either.
    EXPECT_NE(sessions.out.find("No calls yet"), std::string::npos);
    EXPECT_EQ(sessions.out.find("Outpost"), std::string::npos);
    const std::string file = frontDoor("INB2.HIS", {callAt("Anna", 5, 10, 0)});
    const Result calls = run({"--html", "--title", "Callers", file});
    EXPECT_EQ(calls.out.find("No calls yet"), std::string::npos);
    EXPECT_NE(calls.out.find("<td>Anna</td>"), std::string::npos);
    EXPECT_NE(calls.out.find("<h1>Callers</h1>"), std::string::npos);
}

}  // namespace
