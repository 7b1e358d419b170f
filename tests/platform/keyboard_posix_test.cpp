/*
 * Checks the key buffer from raw bytes to keys: terminal decoding, pushed keys, input from pipes
 * and files, waits and signals. Bytes come from a pipe or file set as the buffer's input, and
 * looking, taking or waiting moves them into its queue. Time comes from a clock passed to each
 * call, so a frozen clock shows that a result did not depend on time running out, and a stepping
 * one lets limits pass. The signal test changes handlers of the whole process and puts them back
 * at its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "support/temp_dir.h"

namespace {

using platform::KeyBuffer;

// Time stands still here, so neither an escape timeout nor a wait limit can run out on it.
platform::Clock fixedClock(double seconds) {
    platform::Clock clock;
    clock.monotonicSeconds = [seconds] { return seconds; };
    return clock;
}

// Each reading of the clock is a tenth of a second later than the one before.
platform::Clock steppingClock() {
    platform::Clock clock;
    // Shared ownership lets copies of the clock advance one common time.
    auto now = std::make_shared<double>(100.0);
    clock.monotonicSeconds = [now] { return *now += 0.1; };
    return clock;
}

// Both ends start at -1, which marks them as not open, so cleanup is right even if the pipe could
// not be made.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~Pipe() {
        if (readEnd >= 0) ::close(readEnd);
        closeWriter();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void write(const std::string& bytes) const {
        ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void closeWriter() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
};

std::vector<int> keysOf(const KeyBuffer& kb) {
    return {kb.keys.begin(), kb.keys.end()};
}

// An ESC byte is held back briefly, because a following c or C turns the pair into Alt+C.
TEST(TerminalDecoder, EscapeAltCAndPlainBytes) {
    struct Event {
        unsigned char byte;
        double seconds;
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
        double checkedAt;
        std::vector<int> keys;
        bool stillPending;
    };
    // The wait is 0.05 seconds. An ESC from 1.0 is still pending at 1.04, is a key of its own at
    // 1.05, and a c at 1.06 comes too late to join it. In ESC ESC c the second ESC releases the
    // first as 27, then joins the c as 302.
    const std::vector<Row> rows = {
        {"ESC c is Alt+C", {{27, 1.0}, {'c', 1.0}}, 1.2, {302}, false},
        {"ESC C is Alt+C", {{27, 1.0}, {'C', 1.01}}, 1.2, {302}, false},
        {"ESC x is ESC then x", {{27, 1.0}, {'x', 1.0}}, 1.2, {27, 'x'}, false},
        {"lone ESC after the wait", {{27, 1.0}}, 1.05, {27}, false},
        {"lone ESC within the wait", {{27, 1.0}}, 1.04, {}, true},
        {"c too late after ESC", {{27, 1.0}, {'c', 1.06}}, 1.06, {27, 'c'}, false},
        {"ESC ESC c", {{27, 1.0}, {27, 1.0}, {'c', 1.0}}, 1.2, {27, 302}, false},
        {"Ctrl+C", {{3, 1.0}}, 1.0, {3}, false},
        {"high byte", {{0xE1, 1.0}}, 1.0, {225}, false},
        {"ESC waits again after a key", {{'a', 1.0}, {27, 2.0}}, 2.01, {'a'}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyBuffer kb;
        kb.terminal = true;
        for (const Event& e : row.events) platform::decodeTerminalByte(kb, e.byte, e.seconds);
        // Settles an ESC that no later byte has resolved, as seen at the row's own time.
        platform::decodeEscapeTimeout(kb, row.checkedAt);
        EXPECT_EQ(keysOf(kb), row.keys);
        EXPECT_EQ(kb.pendingEscape, row.stillPending);
    }
}

TEST(KeyBuffer, PushedKeysLookTakeAndEmpty) {
    KeyBuffer kb;
    const auto clock = fixedClock(5);
    EXPECT_EQ(platform::lookKey(kb, clock), std::nullopt);
    EXPECT_EQ(platform::takeKey(kb, clock), std::nullopt);
    platform::pushKey(kb, 'x');
    platform::pushKey(kb, platform::kKeyAltC);
    EXPECT_EQ(platform::lookKey(kb, clock), 'x');
    EXPECT_EQ(platform::lookKey(kb, clock), 'x') << "looking does not take";
    EXPECT_EQ(platform::takeKey(kb, clock), 'x');
    EXPECT_EQ(platform::takeKey(kb, clock), platform::kKeyAltC);
    EXPECT_EQ(platform::takeKey(kb, clock), std::nullopt);
    platform::pushKey(kb, 'a');
    platform::pushKey(kb, 'b');
    platform::emptyKeys(kb, clock);
    EXPECT_EQ(platform::lookKey(kb, clock), std::nullopt);
}

TEST(PipedInput, EveryByteIsAKeyAndTheEndIsSeen) {
    Pipe pipe;
    ASSERT_GE(pipe.readEnd, 0);
    // The literal is split because a hex escape swallows hex digits after it: "\x03" directly
    // before "a" would become one byte. The length 6 is given since the last byte is a zero.
    pipe.write(
        std::string("\x03"
                    "a\x1b"
                    "c\xFF\x00",
                    6));
    pipe.closeWriter();
    KeyBuffer kb;
    kb.inputFd = pipe.readEnd;
    const auto clock = fixedClock(5);
    EXPECT_EQ(platform::lookKey(kb, clock), 3);
    EXPECT_EQ(platform::lookKey(kb, clock), 3);
    std::vector<int> keys;
    while (auto key = platform::takeKey(kb, clock)) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<int>{3, 'a', 27, 'c', 255, 0})) << "no decoding on a pipe";
    EXPECT_TRUE(kb.inputEnded);
    EXPECT_EQ(platform::waitKey(kb, clock, std::nullopt), std::nullopt)
        << "no key can come: no wait";
    // The clock is frozen, so the limit of 5 seconds could never pass; the return comes from the
    // end of input.
    EXPECT_EQ(platform::waitKey(kb, clock, 5.0), std::nullopt);
}

TEST(PipedInput, TerminalModeDecodesAndEndResolvesAPendingEscape) {
    Pipe pipe;
    pipe.write(
        "\x1b"
        "cx\x1b");
    pipe.closeWriter();
    KeyBuffer kb;
    kb.inputFd = pipe.readEnd;
    kb.terminal = true;
    const auto clock = fixedClock(5);
    EXPECT_EQ(platform::takeKey(kb, clock), platform::kKeyAltC);
    EXPECT_EQ(platform::takeKey(kb, clock), 'x');
    // With time frozen the escape timeout can't act, so only the end of input can release this
    // ESC.
    EXPECT_EQ(platform::waitKey(kb, clock, std::nullopt), platform::kKeyEscape)
        << "nothing can follow the ESC at the end of input";
    EXPECT_EQ(platform::waitKey(kb, clock, std::nullopt), std::nullopt);
}

TEST(FileInput, LargeFileComesInOrderThenEnds) {
    TempDir dir;
    std::string bytes;
    // A period of 251 does not divide a power-of-two buffer size, so a block lost or repeated in
    // reading would break the sequence.
    for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i % 251);
    const std::string path = dir.file("keys.bin");
    writeBytes(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    KeyBuffer kb;
    kb.inputFd = fd;
    const auto clock = fixedClock(5);
    int count = 0;
    bool inOrder = true;
    // The loop tests for the presence of a key, so the byte 0 does not end it.
    while (auto key = platform::waitKey(kb, clock, std::nullopt)) {
        inOrder = inOrder && *key == count % 251;
        ++count;
    }
    ::close(fd);
    EXPECT_EQ(count, 10000);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(kb.inputEnded);
}

// With neither input nor buffered keys a wait without limit would last for ever, so it must return
// at once.
TEST(WaitKey, NeverBlocksWhenNoKeyCanCome) {
    KeyBuffer kb;  // no input at all
    const auto clock = fixedClock(5);
    EXPECT_EQ(platform::waitKey(kb, clock, std::nullopt), std::nullopt);
    EXPECT_EQ(platform::waitKey(kb, clock, 5.0), std::nullopt);
    platform::pushKey(kb, 'k');
    EXPECT_EQ(platform::waitKey(kb, clock, std::nullopt), 'k') << "a buffered key still counts";
    EXPECT_TRUE(kb.keys.empty()) << "the key is taken";
}

TEST(WaitKey, KeyAlreadyThereOrTimeLimitOnASilentPipe) {
    Pipe pipe;
    KeyBuffer kb;
    kb.inputFd = pipe.readEnd;
    const auto clock = steppingClock();
    // The limit is judged by the stepping clock, which passes half a second within a few readings.
    EXPECT_EQ(platform::waitKey(kb, clock, 0.5), std::nullopt) << "limit on the clock passed";
    // Silence is not the end: the writer is still open, and a key sent later must be received.
    EXPECT_FALSE(kb.inputEnded);
    pipe.write("q");
    EXPECT_EQ(platform::waitKey(kb, clock, 5.0), 'q');
    EXPECT_EQ(platform::waitKey(kb, clock, 0.0), std::nullopt);
}

// The screen answers a resize or a resume during a long wait, not after it.
TEST(WaitKey, TheScreenIsLookedAfterBetweenTheSlicesOfAWait) {
    Pipe pipe;
    KeyBuffer kb;
    kb.inputFd = pipe.readEnd;
    int looks = 0;
    // The hook itself supplies the key on its third call. The wait below has no limit, so it would
    // hang if the hook were not called.
    kb.whileWaiting = [&] {
        if (++looks == 3) pipe.write("k");
    };
    EXPECT_EQ(platform::waitKey(kb, steppingClock(), std::nullopt), 'k');
    EXPECT_EQ(looks, 3) << "once a slice, until the key came";
    // A limit of 0 checks once for a key and returns without calling the hook.
    EXPECT_EQ(platform::waitKey(kb, steppingClock(), 0.0), std::nullopt);
    EXPECT_EQ(looks, 3) << "no wait, no look";
}

TEST(EmptyKeys, DropsWhatIsWaitingInTheInputToo) {
    Pipe pipe;
    pipe.write("abc");
    KeyBuffer kb;
    kb.inputFd = pipe.readEnd;
    const auto clock = fixedClock(5);
    platform::pushKey(kb, 'z');
    // Clears both the pushed 'z' and the three bytes still unread in the pipe, while input that
    // arrives afterwards is kept.
    platform::emptyKeys(kb, clock);
    EXPECT_EQ(platform::lookKey(kb, clock), std::nullopt);
    pipe.write("d");
    EXPECT_EQ(platform::takeKey(kb, clock), 'd');
}

// A signal is turned into the Ctrl+C key and goes ahead of keys already queued, so an abort does
// not wait behind typing.
TEST(KeyBufferSignals, ASignalPutsTheAbortKeyFirst) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved[3]{};
    for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
    platform::installSignalKeys();
    // Drains signals noted earlier, which would otherwise add extra keys to the counts below.
    while (platform::takeSignalKey()) {
    }
    KeyBuffer kb;
    const auto clock = fixedClock(5);
    platform::pushKey(kb, 'x');
    // raise returns only after the handler has run, so the signal is already noted when the key is
    // looked for.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(platform::lookKey(kb, clock), platform::kKeyCtrlC);
    EXPECT_EQ(keysOf(kb), (std::vector<int>{3, 'x'}));
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    platform::pollKeys(kb, clock);
    // Two more signals add two more keys, so each one counts, and the 'x' typed first stays last.
    EXPECT_EQ(keysOf(kb), (std::vector<int>{3, 3, 3, 'x'}));
    // Gives the process its former handlers back for the tests that follow.
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
