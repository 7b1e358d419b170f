// Every writer leaves as many descriptors open as it found, on every way out: success, a file
// missing or locked, a write error that ends the run.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mailer/ascii_list.h"
#include "mailer/im_fd_history.h"
#include "mailer/mcmail_history.h"
#include "mailer_fixtures.h"
#include "support/ascii_list.h"

using namespace mailer_test;

namespace {

// Written and NotWritten stand for the writer's true and false; RunEnded means that it did not
// return at all.
enum class Outcome { Written, NotWritten, RunEnded };

// Gives check() words to compare, so a failed expectation prints the outcome and not a number.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Written:
            return "written";
        case Outcome::NotWritten:
            return "not written";
        default:
            return "run ended";
    }
}

// Runs a table of cases for one writer, comparing the open handle count before and after the call.
// file() and io() are public because the lambdas in the test bodies reach them through a
// WriterDescriptors reference, which protected access would not allow.
class WriterDescriptors : public MailerTest {
  public:
    // A file of the test directory, for the cases' set-up.
    std::string file(std::string_view name) const { return native(name); }
    platform::FileIo& io() { return run().io; }

  protected:
    // given prepares the files and write limits, write makes the one call that is measured, and
    // what labels the case in a failure.
    struct Case {
        const char* what;
        std::function<void(WriterDescriptors&)> given;
        std::function<bool(WriterDescriptors&)> write;
        Outcome expected;
    };

    // These static functions bring writers with different targets to the one signature that
    // Case::write takes.
    static bool mcMail(WriterDescriptors& f) {
        return ADDTOMCHIS(f.run(), remoteCall(), f.target(f.name("MCMAIL2.INH"), 2), false);
    }
    static bool interMail(WriterDescriptors& f) {
        return ADDTOIMHIS(f.run(), remoteCall(),
                          f.target(f.name("INBOUND.HIS"), 2, f.name("LASTCALL.IM")), false);
    }
    static bool frontDoor(WriterDescriptors& f) {
        return ADDTOFDHIS(f.run(), remoteCall(),
                          f.target(f.name("INBOUND.HIS"), 2, f.name("LASTCALL.FD"), 2), false);
    }
    static bool lastcaller(WriterDescriptors& f) {
        return TOFDIMLAST(f.run(), remoteCall(), f.target("", 2, f.name("LASTCALL.FD")), false);
    }
    static bool asciiListWriter(WriterDescriptors& f) {
        return ADDTOASCHI(f.run(), remoteCall(), f.target(f.name("LASTCALL.ASC"), 2), false);
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.what);
        c.given(*this);
        // Counted after the set-up, so that a handle the set-up leaves open is in both counts.
        const std::size_t before = openHandleCount();
        // Stays RunEnded unless the writer returns, because the assignment in the lambda is not
        // reached when the run ends inside the call.
        Outcome outcome = Outcome::RunEnded;
        const int code =
            exitCodeOf([&] { outcome = c.write(*this) ? Outcome::Written : Outcome::NotWritten; });
        // Lifts the case's write limit, which would otherwise carry over into the next case of the
        // table.
        run().io = platform::FileIo{};
        if (outcome == Outcome::RunEnded) {
            // A write error ends the run with exit code 5; the code is not looked at when the
            // writer returned.
            EXPECT_EQ(code, 5);
        }
        EXPECT_STREQ(outcomeName(outcome), outcomeName(c.expected));
        EXPECT_EQ(openHandleCount(), before);
    }
};

TEST_F(WriterDescriptors, McMailHistory) {
    const Case cases[] = {
        {"appended", [](auto& f) { writeBytes(f.file("MCMAIL2.INH"), ""); }, mcMail,
         Outcome::Written},
        {"missing", [](auto&) {}, mcMail, Outcome::NotWritten},
        {"locked", [](auto& f) { makeUnopenable(f.file("MCMAIL2.INH")); }, mcMail,
         Outcome::NotWritten},
        {"short write",
         [](auto& f) {
             // The limit only matters if the writer asks for more than 100 bytes at once; a
             // smaller write would go through whole and the case would report Written.
             writeBytes(f.file("MCMAIL2.INH"), std::string(202, '\x11'));
             f.io().maxBytesPerWrite = 100;
         },
         mcMail, Outcome::RunEnded},
    };
    for (const Case& c : cases) {
        check(c);
        // The cases share one file name, so "missing" depends on the file from "appended" being
        // deleted first.
        platform::deleteNative(native("MCMAIL2.INH"));
    }
}

TEST_F(WriterDescriptors, LastcallerFile) {
    const Case cases[] = {
        {"written", [](auto& f) { writeBytes(f.file("LASTCALL.FD"), ""); }, lastcaller,
         Outcome::Written},
        {"missing", [](auto&) {}, lastcaller, Outcome::NotWritten},
        {"locked", [](auto& f) { makeUnopenable(f.file("LASTCALL.FD")); }, lastcaller,
         Outcome::NotWritten},
        {"short write",
         [](auto& f) {
             // The file exists and can be opened, so the 50-byte limit is what fails here, and the
             // run ends instead of returning false as it does for a missing file.
             writeBytes(f.file("LASTCALL.FD"), "");
             f.io().maxBytesPerWrite = 50;
         },
         lastcaller, Outcome::RunEnded},
    };
    for (const Case& c : cases) {
        check(c);
        platform::deleteNative(native("LASTCALL.FD"));
    }
}

// Unlike the McMail history, a missing INBOUND.HIS is no failure for these two writers: they
// create it and report Written.
TEST_F(WriterDescriptors, InterMailAndFrontDoorHistories) {
    // Both writers are also given a lastcaller file, so these exist in every case and the history
    // alone decides the outcome.
    auto lastcallerFiles = [](WriterDescriptors& f) {
        writeBytes(f.file("LASTCALL.IM"), "");
        writeBytes(f.file("LASTCALL.FD"), "");
    };
    const Case cases[] = {
        {"InterMail: appended",
         [=](auto& f) {
             lastcallerFiles(f);
             writeBytes(f.file("INBOUND.HIS"), std::string(102, '\x33'));
         },
         interMail, Outcome::Written},
        {"InterMail: created", lastcallerFiles, interMail, Outcome::Written},
        {"FrontDoor: appended",
         [=](auto& f) {
             lastcallerFiles(f);
             writeBytes(f.file("INBOUND.HIS"), std::string(102, '\x33'));
         },
         frontDoor, Outcome::Written},
        {"FrontDoor: created", lastcallerFiles, frontDoor, Outcome::Written},
        {"FrontDoor: locked",
         [=](auto& f) {
             lastcallerFiles(f);
             makeUnopenable(f.file("INBOUND.HIS"));
         },
         frontDoor, Outcome::NotWritten},
        {"InterMail: short write to the history",
         [=](auto& f) {
             lastcallerFiles(f);
             writeBytes(f.file("INBOUND.HIS"), std::string(102, '\x33'));
             // The history is already there, so this limit hits the append path, while the
             // FrontDoor case below hits the path that creates the file.
             f.io().maxBytesPerWrite = 90;
         },
         interMail, Outcome::RunEnded},
        {"FrontDoor: short write to a new history",
         [=](auto& f) {
             // INBOUND.HIS is left out on purpose, so the writer has to start a new history before
             // its write is cut short.
             lastcallerFiles(f);
             f.io().maxBytesPerWrite = 150;
         },
         frontDoor, Outcome::RunEnded},
    };
    for (const Case& c : cases) {
        check(c);
        // Only the history has to go, because the set-up of each case writes the lastcaller files
        // again.
        platform::deleteNative(native("INBOUND.HIS"));
    }
}

TEST_F(WriterDescriptors, AsciiList) {
    // With a limit of 3, a list made with asciiList(1) has room for the new entry and is appended
    // to, while asciiList(5) is over the limit and is trimmed.
    maxEntries = 3;
    const Case cases[] = {
        {"created", [](auto&) {}, asciiListWriter, Outcome::Written},
        {"appended", [](auto& f) { writeBytes(f.file("LASTCALL.ASC"), asciiList(1)); },
         asciiListWriter, Outcome::Written},
        {"trimmed", [](auto& f) { writeBytes(f.file("LASTCALL.ASC"), asciiList(5)); },
         asciiListWriter, Outcome::Written},
        {"locked", [](auto& f) { makeUnopenable(f.file("LASTCALL.ASC")); }, asciiListWriter,
         Outcome::NotWritten},
        {"short write while appending",
         [](auto& f) {
             // A short write to the ASCII list makes the writer return false and the run goes on,
             // whereas in the history and lastcaller tests it ends the run.
             writeBytes(f.file("LASTCALL.ASC"), asciiList(1));
             f.io().maxBytesPerWrite = 10;
         },
         asciiListWriter, Outcome::NotWritten},
        {"short write while trimming",
         [](auto& f) {
             // Trimming works with a temporary list besides the old one, so this way out has more
             // than one file to close.
             writeBytes(f.file("LASTCALL.ASC"), asciiList(5));
             f.io().maxBytesPerWrite = 10;
         },
         asciiListWriter, Outcome::NotWritten},
    };
    for (const Case& c : cases) {
        check(c);
        // Removes the list left by the case, so the next set-up starts without it, whether it was
        // written, cut short or made unopenable.
        platform::deleteNative(native("LASTCALL.ASC"));
    }
}

}  // namespace
