// Keys and output through pipes on Windows: what is waiting is read without
// waiting, a closed writer ends the input, and a write to a pipe that nobody
// reads gives up instead of hanging.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/key_input.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/signals_windows.h"
#include "platform/terminal.h"

namespace {

// The two ends can be closed one at a time, so a test decides when the reader meets the end of the
// input or the writer loses its reader. A closed end goes back to null, so the destructor does not
// close it a second time.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // The size is only a suggestion to the system for the buffer behind the pipe.
    explicit Pipe(DWORD size = 4096) { EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, size)); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read != nullptr) ::CloseHandle(read);
        read = nullptr;
    }
    void closeWrite() {
        if (write != nullptr) ::CloseHandle(write);
        write = nullptr;
    }
    // Nothing reads while this blocking write runs, so the bytes must fit the pipe's buffer. A
    // failed assertion leaves only this function; the test itself goes on.
    void put(std::string_view bytes) const {
        DWORD written = 0;
        ASSERT_TRUE(
            ::WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }
};

// A C runtime descriptor for the handle, as the key buffer takes its input.
int descriptorOf(HANDLE handle) {
    // The descriptor gets a duplicate because _close also closes the handle under it. The Pipe
    // keeps its own handle and closes that itself.
    HANDLE own = nullptr;
    EXPECT_TRUE(::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &own, 0,
                                  FALSE, DUPLICATE_SAME_ACCESS));
    return _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_RDONLY | _O_BINARY);
}

TEST(WindowsKeyInput, APipeGivesWhatIsWaitingAndEndsWhenItsWriterCloses) {
    Pipe pipe;
    const int fd = descriptorOf(pipe.read);
    ASSERT_GE(fd, 0);
    unsigned char bytes[16];
    // The writer is open and has written nothing, so a plain blocking read would hang here.
    platform::KeyInputRead got = platform::readWaitingInput(fd, bytes, sizeof bytes);
    EXPECT_EQ(got.count, 0u);
    EXPECT_FALSE(got.ended) << "nothing waiting is not the end";

    // The literal is split because a hex escape takes in every hex digit that follows, and c is
    // one. Five bytes go in: Y, n, 3, 27 and c.
    pipe.put(
        "Yn\x03\x1b"
        "c");
    // There is room for three of the five bytes. The other two must stay in the pipe for the next
    // read and not be dropped.
    got = platform::readWaitingInput(fd, bytes, 3);
    ASSERT_EQ(got.count, 3u) << "no more than there is room for";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "Yn\x03");
    got = platform::readWaitingInput(fd, bytes, sizeof bytes);
    ASSERT_EQ(got.count, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2),
              "\x1b"
              "c");

    // Only the read end was duplicated, so this is the pipe's last write handle and closing it
    // ends the input.
    pipe.closeWrite();
    got = platform::readWaitingInput(fd, bytes, sizeof bytes);
    EXPECT_EQ(got.count, 0u);
    EXPECT_TRUE(got.ended);
    _close(fd);
}

TEST(WindowsKeyInput, KeysFromAPipeReachTheKeyBufferUndecoded) {
    Pipe pipe;
    platform::KeyBuffer kb;
    kb.inputFd = descriptorOf(pipe.read);
    pipe.put(
        "a\x1b"
        "c\r");
    // The writer is closed before the first key is asked for, so the loop stops at the end of the
    // input instead of waiting for a fifth key.
    pipe.closeWrite();
    const platform::Clock clock = platform::systemClock();
    std::vector<int> keys;
    while (auto key = platform::waitKey(kb, clock, std::nullopt)) keys.push_back(*key);
    // ESC and c stay two keys, 27 and 'c'. The console test below, which sets kb.terminal, gets
    // the single key kKeyAltC for Alt+C.
    EXPECT_EQ(keys, (std::vector<int>{'a', 27, 'c', 13}));
    EXPECT_TRUE(kb.inputEnded);
    _close(kb.inputFd);
}

TEST(WindowsKeyInput, AFileGivesItsBytesAndThenEnds) {
    char directory[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, directory), 0u);
    // With 0 as its number the call picks an unused name and creates an empty file there, so the
    // open that follows has to accept an existing file.
    ASSERT_NE(::GetTempFileNameA(directory, "rdx", 0, path), 0u);
    // The file disappears when its last handle closes. That is the _close at the end, since the
    // descriptor takes this handle over without a duplicate.
    const HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // 0x1A stands in the middle because the C runtime's text mode takes it for the end of a file.
    // The write leaves the position at 3, so it is set back to 0 before reading.
    ASSERT_TRUE(::WriteFile(file,
                            "q\x1a"
                            "z",
                            3, &written, nullptr));
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    unsigned char bytes[8];
    platform::KeyInputRead got = platform::readWaitingInput(fd, bytes, sizeof bytes);
    ASSERT_EQ(got.count, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3),
              "q\x1a"
              "z")
        << "0x1A is no end";
    got = platform::readWaitingInput(fd, bytes, sizeof bytes);
    EXPECT_TRUE(got.ended);
    _close(fd);
}

// The handle is only carried as an integer, not duplicated: the Pipe still owns it and has to
// outlive the write.
platform::NativeHandle nativeOf(HANDLE handle) {
    return platform::NativeHandle{reinterpret_cast<std::intptr_t>(handle)};
}

TEST(WindowsOutput, AWriteToAPipeNobodyReadsGivesUp) {
    Pipe pipe(4096);
    // The wait is not an argument of the write but a setting that outlasts it, so each change is
    // put back for the tests that follow.
    platform::setOutputWaitSeconds(0.2);
    // 1 MiB is far more than the 4096 bytes asked for as the pipe's buffer, so without a reader
    // the write cannot finish.
    const std::string bytes(1 << 20, 'x');
    const std::size_t moved = platform::writeWithin({}, nativeOf(pipe.write), bytes);
    EXPECT_LT(moved, bytes.size());
    platform::setOutputWaitSeconds(platform::kOutputWaitSeconds);
    // The writer is free again once the reader takes the bytes it held.
    std::string taken;
    // The thread fills taken without a lock, so the test may look at it only after the join.
    std::thread reader([&] {
        char piece[65536];
        DWORD got = 0;
        while (::ReadFile(pipe.read, piece, sizeof piece, &got, nullptr) && got > 0)
            taken.append(piece, got);
    });
    // The wait is long enough that a slow machine does not make this write give up; all 100000
    // bytes are expected to get through.
    platform::setOutputWaitSeconds(600);
    const std::string more(100000, 'y');
    EXPECT_EQ(platform::writeWithin({}, nativeOf(pipe.write), more), more.size());
    platform::setOutputWaitSeconds(platform::kOutputWaitSeconds);
    // Closing the write end is what ends the reader's loop. A join before it would wait forever.
    pipe.closeWrite();
    reader.join();
    ASSERT_GE(taken.size(), more.size());
    EXPECT_EQ(taken.substr(taken.size() - more.size()), more);
    // How many x got through before the first write gave up is not fixed, so only the order is
    // checked: the first byte that is no x must be the first of the 100000 y.
    EXPECT_EQ(taken.find_first_not_of('x'), taken.size() - more.size())
        << "what was given up came before, none of it after";
}

TEST(WindowsOutput, APipeThatIsReadTakesEverythingInOrder) {
    Pipe pipe(512);
    std::string taken;
    std::thread reader([&] {
        // Pieces of 700 bytes do not match the 512 of the pipe, so reads need not end where writes
        // do.
        char piece[700];
        DWORD got = 0;
        while (::ReadFile(pipe.read, piece, sizeof piece, &got, nullptr) && got > 0)
            taken.append(piece, got);
    });
    std::string bytes;
    // A running alphabet instead of one repeated letter lets the final comparison see pieces that
    // come out of order.
    for (int i = 0; i < 50000; ++i) bytes += static_cast<char>('A' + i % 26);
    platform::setOutputWaitSeconds(600);
    platform::FileIo limited;
    // The limit holds for the whole call: of 50000 bytes 40000 are moved and the rest is left to
    // the caller.
    limited.maxBytesPerWrite = 40000;
    EXPECT_EQ(platform::writeWithin(limited, nativeOf(pipe.write), bytes), 40000u);
    EXPECT_EQ(platform::writeWithin({}, nativeOf(pipe.write), bytes), bytes.size());
    platform::setOutputWaitSeconds(platform::kOutputWaitSeconds);
    pipe.closeWrite();
    reader.join();
    // The reader gets 40000 + 50000 = 90000 bytes, as the second call starts again at the first
    // byte.
    EXPECT_EQ(taken, bytes.substr(0, 40000) + bytes);
}

TEST(WindowsOutput, AWriteToAPipeWhoseReaderIsGoneFails) {
    Pipe pipe;
    // With its only read handle closed the pipe refuses the write, so the call has no reader to
    // wait for and reports 0 bytes moved.
    pipe.closeRead();
    EXPECT_EQ(platform::writeWithin({}, nativeOf(pipe.write), "lost\n"), 0u);
}

}  // namespace

namespace {

// The unit is the UTF-16 character that the key types, 0 where it types none; the state holds the
// flags for Ctrl, Alt and Shift.
INPUT_RECORD keyRecord(bool down, WORD virtualKey, wchar_t unit, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = unit;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

// The console's input buffer, written to as if keys were typed.
struct ConsoleInput {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int fd = -1;
    DWORD savedMode = 0;
    ConsoleInput() {
        // CONIN$ reaches the console's input even when standard input is redirected. Reading is
        // needed to take keys, writing to put records in.
        handle =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // A process without a console gets a new one and tries again. If that fails too, fd stays
        // -1 and the tests skip themselves.
        if (handle == INVALID_HANDLE_VALUE && ::AllocConsole()) {
            handle = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        }
        if (handle != INVALID_HANDLE_VALUE) {
            // Ctrl+C stays a key, as in the run's raw mode, and ends nothing.
            ::GetConsoleMode(handle, &savedMode);
            ::SetConsoleMode(handle, savedMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
            ::FlushConsoleInputBuffer(handle);
            // The descriptor owns the handle from now on.
            fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
        }
    }
    ~ConsoleInput() {
        // The mode is put back while the handle is still open. The _close after it closes the
        // handle too, so there is no CloseHandle.
        if (handle != INVALID_HANDLE_VALUE) ::SetConsoleMode(handle, savedMode);
        if (fd >= 0) _close(fd);
    }
    void type(std::initializer_list<INPUT_RECORD> records) const {
        const std::vector<INPUT_RECORD> all(records);
        DWORD written = 0;
        ASSERT_TRUE(
            ::WriteConsoleInputW(handle, all.data(), static_cast<DWORD>(all.size()), &written));
        ASSERT_EQ(written, all.size());
    }
};

TEST(WindowsKeyInput, ConsoleKeysBecomeTheBytesATerminalSends) {
    const ConsoleInput console;
    if (console.fd < 0) GTEST_SKIP() << "no console to type into";
    const DWORD alt = LEFT_ALT_PRESSED;
    // Windows reports AltGr as right Alt together with left Ctrl. Taking every Alt for an ESC
    // prefix would turn AltGr+Q into ESC @ instead of @.
    const DWORD altGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
    struct Row {
        const char* what;
        std::vector<INPUT_RECORD> records;
        std::string bytes;
    };
    // The bytes are code page 437, where U+00FC is 0x81 and U+20AC has no place. Alt+C gives a
    // small c even with Shift or with character 0, so the character alone cannot decide it. The
    // rows share one console, so each read must leave nothing for the next.
    const std::vector<Row> rows = {
        {"a letter, its release ignored",
         {keyRecord(true, 'A', L'a'), keyRecord(false, 'A', L'a')},
         "a"},
        {"Enter and Escape",
         {keyRecord(true, VK_RETURN, L'\r'), keyRecord(true, VK_ESCAPE, 27)},
         "\r\x1b"},
        {"Ctrl+C is the byte 3", {keyRecord(true, 'C', 3, LEFT_CTRL_PRESSED)}, "\x03"},
        {"Alt+C is ESC c",
         {keyRecord(true, 'C', L'c', alt)},
         "\x1b"
         "c"},
        {"Alt+C with Shift too",
         {keyRecord(true, 'C', L'C', alt | SHIFT_PRESSED)},
         "\x1b"
         "c"},
        {"Alt+C whose character the console left out",
         {keyRecord(true, 'C', 0, alt)},
         "\x1b"
         "c"},
        {"another Alt key is ESC and the key",
         {keyRecord(true, 'X', L'x', alt)},
         "\x1b"
         "x"},
        {"AltGr types its own character", {keyRecord(true, 'Q', L'@', altGr)}, "@"},
        {"umlauts in code page 437", {keyRecord(true, 0, L'\u00FC')}, "\x81"},
        {"a character outside it", {keyRecord(true, 0, L'\u20AC')}, "?"},
        {"keys without a character",
         {keyRecord(true, VK_LEFT, 0), keyRecord(true, VK_SHIFT, 0)},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(console.handle, row.records.data(),
                                         static_cast<DWORD>(row.records.size()), &written));
        unsigned char bytes[64];
        const platform::KeyInputRead got =
            platform::readWaitingInput(console.fd, bytes, sizeof bytes);
        // The last row queues events that type nothing: no bytes come, and yet this must not be
        // taken for the end of the input.
        EXPECT_FALSE(got.ended);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got.count), row.bytes);
    }
}

TEST(WindowsKeyInput, AltCAndCtrlCFromTheConsoleAreTheirKeys) {
    const ConsoleInput console;
    if (console.fd < 0) GTEST_SKIP() << "no console to type into";
    platform::KeyBuffer kb;
    // The console object owns the descriptor and closes it, so this test has no _close of its own.
    kb.inputFd = console.fd;
    // This makes the buffer join the bytes ESC c into the one key kKeyAltC.
    kb.terminal = true;
    console.type({keyRecord(true, 'C', L'c', LEFT_ALT_PRESSED),
                  keyRecord(true, 'C', 3, LEFT_CTRL_PRESSED), keyRecord(true, 'Y', L'y')});
    std::vector<int> keys;
    // The console's input never ends, but takeKey comes back empty when no key is waiting, and
    // that stops the loop.
    const platform::Clock clock = platform::systemClock();
    while (auto key = platform::takeKey(kb, clock)) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<int>{platform::kKeyAltC, platform::kKeyCtrlC, 'y'}));
}

}  // namespace

namespace {

bool eventSet() {
    // A timeout of 0 asks for the event's state and returns at once either way.
    return ::WaitForSingleObject(static_cast<HANDLE>(platform::windows::signalArrivedEvent()), 0) ==
           WAIT_OBJECT_0;
}

TEST(WindowsSignalKeys, ControlEventsPutTheAbortKeyBeforeTheKeysTyped) {
    platform::installSignalKeys();
    ASSERT_NE(platform::windows::signalArrivedEvent(), nullptr);
    Pipe pipe;
    platform::KeyBuffer kb;
    kb.inputFd = descriptorOf(pipe.read);
    // The letters are in the pipe before the control events come, so the order checked below shows
    // that signal keys go ahead of keys typed earlier.
    pipe.put("ab");
    EXPECT_FALSE(platform::signalKeyPending());
    EXPECT_FALSE(eventSet());

    // The handler's answer is called directly, since a real control event would also reach the
    // other processes on the console.
    EXPECT_TRUE(platform::windows::answerControlEvent(CTRL_BREAK_EVENT));
    EXPECT_TRUE(platform::windows::answerControlEvent(CTRL_C_EVENT));
    EXPECT_TRUE(platform::signalKeyPending());
    EXPECT_TRUE(eventSet()) << "a wait for input or for a reader ends at once";

    const platform::Clock clock = platform::systemClock();
    std::vector<int> keys;
    while (auto key = platform::takeKey(kb, clock)) keys.push_back(*key);
    // Break and Ctrl+C both give kKeyCtrlC, and two events give two keys: they are not merged into
    // one.
    EXPECT_EQ(keys, (std::vector<int>{platform::kKeyCtrlC, platform::kKeyCtrlC, 'a', 'b'}));
    EXPECT_FALSE(platform::signalKeyPending());
    EXPECT_FALSE(eventSet()) << "taken, they wake no wait any more";
    _close(kb.inputFd);
}

}  // namespace

namespace {

// Standard output replaced for the test, put back at its end.
struct StandardOutputAs {
    // This initializer runs before the constructor's body, so it still sees the old handle.
    HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
    explicit StandardOutputAs(HANDLE handle) { ::SetStdHandle(STD_OUTPUT_HANDLE, handle); }
    ~StandardOutputAs() { ::SetStdHandle(STD_OUTPUT_HANDLE, before); }
};

TEST(WindowsTerminal, APipeOrAFileOnStandardOutputIsNoScreen) {
    Pipe pipe;
    char directory[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, directory), 0u);
    ASSERT_NE(::GetTempFileNameA(directory, "rdx", 0, path), 0u);
    const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (const HANDLE output : {pipe.write, file}) {
        SCOPED_TRACE(output == file ? "a file" : "a pipe");
        // It is destroyed at the end of each pass, so standard output is back before the next
        // handle is tried. The handles stay open and are closed by their owners.
        const StandardOutputAs replaced(output);
        EXPECT_FALSE(platform::stdoutIsTerminal());
        EXPECT_FALSE(platform::terminalCanDraw());
        EXPECT_EQ(platform::terminalSize(), std::nullopt);
    }
    ::CloseHandle(file);
}

}  // namespace
