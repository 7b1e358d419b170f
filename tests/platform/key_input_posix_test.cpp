/*
 * Checks that waiting input is read without blocking and that its end is told apart from mere
 * silence. Each test drives the functions with a pipe whose writing end it holds, so it decides
 * when bytes arrive and when input ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/key_input.h"

namespace {

struct InputPipe {
    int fds[2] = {-1, -1};
    InputPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~InputPipe() {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    void write(const std::string& bytes) const {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriter() {
        ::close(fds[1]);
        // Marks the end as closed, so the destructor does not close a number that may by then
        // belong to another file.
        fds[1] = -1;
    }
};

TEST(KeyInput, ReadsWhatIsWaitingAndNeverWaits) {
    InputPipe pipe;
    unsigned char bytes[8];
    platform::KeyInputRead got = platform::readWaitingInput(pipe.fds[0], bytes, sizeof bytes);
    EXPECT_EQ(got.count, 0u);
    EXPECT_FALSE(got.ended);

    pipe.write("abc");
    // Room for two of the three bytes leaves 'c' in the pipe for the next read.
    got = platform::readWaitingInput(pipe.fds[0], bytes, 2);
    EXPECT_EQ(got.count, 2u);
    EXPECT_FALSE(got.ended);
    EXPECT_EQ(std::string(bytes, bytes + 2), "ab");
    got = platform::readWaitingInput(pipe.fds[0], bytes, sizeof bytes);
    EXPECT_EQ(got.count, 1u);
    EXPECT_EQ(bytes[0], 'c');
}

TEST(KeyInput, AClosedWriterOrABadDescriptorEndsTheInput) {
    InputPipe pipe;
    unsigned char bytes[8];
    pipe.write("x");
    pipe.closeWriter();
    platform::KeyInputRead got = platform::readWaitingInput(pipe.fds[0], bytes, sizeof bytes);
    // Bytes written before the close are still delivered; the end is reported after them.
    EXPECT_EQ(got.count, 1u);
    got = platform::readWaitingInput(pipe.fds[0], bytes, sizeof bytes);
    EXPECT_EQ(got.count, 0u);
    EXPECT_TRUE(got.ended);

    // Duplicating and then closing gives a descriptor number known to be invalid.
    const int closed = ::dup(pipe.fds[0]);
    ASSERT_GE(closed, 0);
    ::close(closed);
    got = platform::readWaitingInput(closed, bytes, sizeof bytes);
    EXPECT_TRUE(got.ended);
}

TEST(KeyInput, TheWaitEndsWhenInputIsThere) {
    InputPipe pipe;
    pipe.write("k");
    // Input already waiting: a wait of an hour returns at once, or the test hangs.
    platform::waitForInput(pipe.fds[0], 3600);
    unsigned char byte = 0;
    EXPECT_EQ(platform::readWaitingInput(pipe.fds[0], &byte, 1).count, 1u);
}

}  // namespace
