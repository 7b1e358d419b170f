/*
 * Checks how host files are opened, classified and read at an offset, how standard input is turned
 * into a file, and how the usable processors are counted. Byte strings that text mode would damage
 * are written and then compared with what comes back through the handles. Several tests alter
 * state of the whole process, namely the standard handles, the stream modes and the processor
 * affinity. The replaced standard input and the affinity are put back before later tests can
 * depend on them.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/host_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using platform::FileKind;

// Bytes text mode would change: the end-of-file mark, lone and doubled line ends.
std::string awkwardBytes() {
    // The 15 bytes here and the 256 below make 271, small enough for the pipe that carries them
    // later.
    std::string bytes = "HEAD\x1A\r\n\n\r\r\nTAIL";
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

// Reads from offset 0 for the recorded size and trims the result to the bytes received, so a short
// read shows up as a mismatch in the caller's comparison.
std::string readWhole(const platform::HostFile& file) {
    std::string bytes(file.size, '\0');
    std::string error;
    const platform::ReadResult got =
        platform::readAtInto(file.handle, bytes.data(), bytes.size(), 0, error);
    bytes.resize(got.count);
    return bytes;
}

TEST(WindowsHostFiles, EveryKindOfFileIsToldApart) {
    TempDir dir;
    {
        // The inner block closes the stream, and so flushes it, before the file is opened again.
        std::ofstream out(dir.file("HISTORY.DAT"), std::ios::binary);
        out << awkwardBytes();
    }
    const std::string pipeName = "\\\\.\\pipe\\rdx-host-" + std::to_string(GetCurrentProcessId());
    // A client can connect as soon as the instance exists, so the single-threaded test needs no
    // server waiting on it.
    const HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                         64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        FileKind kind;
    };
    const Case cases[] = {
        {dir.file("HISTORY.DAT"), FileKind::Regular},
        {dir.path.string(), FileKind::Directory},
        {"NUL", FileKind::CharacterDevice},
        {pipeName, FileKind::Pipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::HostFile file = platform::openHostFile(c.path);
        ASSERT_TRUE(platform::isValid(file.handle)) << file.error;
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_TRUE(file.error.empty());
        // Size and contents are compared for the regular file only; reading the idle pipe could
        // wait for ever.
        if (c.kind == FileKind::Regular) {
            EXPECT_EQ(file.size, awkwardBytes().size());
            EXPECT_EQ(readWhole(file), awkwardBytes());
        }
        platform::closeFile(file.handle);
    }
    CloseHandle(pipe);
    platform::HostFile missing = platform::openHostFile(dir.file("MISSING.DAT"));
    EXPECT_FALSE(platform::isValid(missing.handle));
    EXPECT_FALSE(missing.error.empty()) << "the system's words";
}

// Requests that cross or pass the end give fewer bytes or none, and that is kept apart from a real
// failure.
TEST(WindowsHostFiles, ReadsAtAnOffsetStopAtTheEndWithoutError) {
    TempDir dir;
    {
        std::ofstream out(dir.file("H.DAT"), std::ios::binary);
        out << "0123456789";
    }
    platform::HostFile file = platform::openHostFile(dir.file("H.DAT"));
    ASSERT_TRUE(platform::isValid(file.handle));
    char into[16] = {};
    std::string error;
    // Three bytes from offset 4 of the ten digits are "456".
    platform::ReadResult middle = platform::readAtInto(file.handle, into, 3, 4, error);
    EXPECT_EQ(std::string(into, middle.count), "456");
    // Sixteen are asked for at offset 7, but only "789" is left.
    platform::ReadResult tail = platform::readAtInto(file.handle, into, 16, 7, error);
    EXPECT_EQ(std::string(into, tail.count), "789");
    EXPECT_FALSE(tail.failed);
    // ReadFile reports an offset past the end as an error, ERROR_HANDLE_EOF. It must come back as
    // zero bytes and no message.
    platform::ReadResult beyond = platform::readAtInto(file.handle, into, 4, 100, error);
    EXPECT_EQ(beyond.count, 0u);
    EXPECT_FALSE(beyond.failed);
    EXPECT_TRUE(error.empty());
    platform::closeFile(file.handle);
    // Reading after the close is a true failure, with both the flag and a message set.
    platform::ReadResult closed = platform::readAtInto(file.handle, into, 4, 0, error);
    EXPECT_TRUE(closed.failed);
    EXPECT_FALSE(error.empty());
}

// Standard input, for the life of the guard, is the read end of a pipe that
// holds `bytes` and then ends.
class PipedInput {
  public:
    explicit PipedInput(const std::string& bytes) {
        HANDLE writeEnd = nullptr;
        // The bytes are written before anyone reads, so they must fit the 65536 asked for, or the
        // write would block for ever.
        CreatePipe(&readEnd_, &writeEnd, nullptr, 1 << 16);
        DWORD written = 0;
        WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        // This is the only write end. While it stayed open, a reader would wait for more instead
        // of seeing the end.
        CloseHandle(writeEnd);
        old_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, readEnd_);
    }
    ~PipedInput() {
        // Puts the old handle back first, so that standard input never names a closed one.
        SetStdHandle(STD_INPUT_HANDLE, old_);
        CloseHandle(readEnd_);
    }
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;

  private:
    HANDLE readEnd_ = nullptr;
    HANDLE old_ = nullptr;
};

// A pipe can't be read at an offset, so its bytes are expected in a regular file that vanishes
// once closed.
TEST(WindowsHostFiles, APipedStandardInputBecomesAFileThatGoesWithItsHandle) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string directory;
        bool inGivenDirectory;
    };
    // The second row names a missing directory; the file must then be made somewhere else rather
    // than fail.
    const Case cases[] = {
        {"the directory given", dir.path.string(), true},
        {"a directory that is not there", dir.file("NOT-THERE"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew in each pass, as the pipe is drained by one use.
        PipedInput input(awkwardBytes());
        platform::HostFile file = platform::standardInputAsFile(c.directory);
        ASSERT_TRUE(platform::isValid(file.handle)) << file.error;
        EXPECT_EQ(file.kind, FileKind::Regular);
        EXPECT_EQ(file.size, awkwardBytes().size());
        EXPECT_EQ(readWhole(file), awkwardBytes());
        // While the handle is open the file is visible in the directory given. In the other case
        // the scratch directory stays empty.
        EXPECT_EQ(fs::is_empty(dir.path), !c.inGivenDirectory);
        platform::closeFile(file.handle);
        EXPECT_TRUE(fs::is_empty(dir.path)) << "gone with its handle";
    }
}

TEST(WindowsHostFiles, AFileOnStandardInputIsReadInPlace) {
    TempDir dir;
    {
        std::ofstream out(dir.file("IN.DAT"), std::ios::binary);
        out << awkwardBytes();
    }
    const HANDLE in = CreateFileA(dir.file("IN.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    const HANDLE old = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in);
    platform::HostFile file = platform::standardInputAsFile(dir.file("NOT-THERE"));
    // Restored ahead of the assertions, because a failing ASSERT leaves the test at once.
    SetStdHandle(STD_INPUT_HANDLE, old);
    // The original handle is closed before the contents are read, so the returned one must work on
    // its own.
    CloseHandle(in);
    ASSERT_TRUE(platform::isValid(file.handle)) << file.error;
    EXPECT_EQ(file.kind, FileKind::Regular);
    EXPECT_EQ(readWhole(file), awkwardBytes());
    platform::closeFile(file.handle);
}

TEST(WindowsHostFiles, StandardOutputIsBinary) {
    // Starts from text mode, so that the change made by the next call can be seen.
    _setmode(_fileno(stdout), _O_TEXT);
    const platform::NativeHandle out = platform::standardOutputHandle();
    EXPECT_EQ(out.value, reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)));
    // _setmode returns the mode it replaces, so this result shows that the stream was already
    // binary.
    EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
    EXPECT_EQ(_setmode(_fileno(stdin), _O_BINARY), _O_BINARY);
}

// The count must lie between 1 and the processors of the system, and must drop when the process is
// confined to fewer.
TEST(WindowsHostFiles, UsableProcessorsFollowTheAffinity) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_GE(platform::usableProcessors(), 1u);
    EXPECT_LE(platform::usableProcessors(),
              static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(system))));
    // Keeps only the lowest set bit: for a mask of 12, binary 1100, the result is 4.
    const DWORD_PTR lowest = process & (~process + 1);
    // If the system refuses the new mask, the narrower check is skipped.
    if (SetProcessAffinityMask(GetCurrentProcess(), lowest)) {
        EXPECT_EQ(platform::usableProcessors(), 1u);
        SetProcessAffinityMask(GetCurrentProcess(), process);
    }
}

}  // namespace
