// Writes that wait for a slow reader a few seconds at most. Windows has no
// write that gives up on a full pipe or a paused console without changing
// the handle every process of a pipeline shares, so such writes are made by
// a thread of their own: the run waits for it until the deadline and then
// cancels the write, or leaves the thread hanging in it when the system
// cannot cancel it. A write to a file on a disk never blocks and is made
// directly.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "platform/files_windows_shared.h"
#include "platform/output.h"
#include "platform/signals_windows.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// A piece the writing thread takes at a time; UTF-8 of a console write is
// cut at the start of a character.
constexpr std::size_t kPieceBytes = 16384;
// Once the run is stopping a write is still given this long to go through.
constexpr DWORD kStoppingWaitMs = 50;
// How long a cancelled write may take to come back before the thread is
// taken to hang in it.
constexpr DWORD kCancelWaitMs = 500;
constexpr DWORD kHandlerRetryMs = 10;

std::atomic<bool> waitsStopped{false};
double waitSeconds = kOutputWaitSeconds;

// The writing thread and what it is asked to do.
struct Writer {
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;
    HANDLE done = nullptr;
    HANDLE target = nullptr;
    bool console = false;
    std::size_t count = 0;
    DWORD moved = 0;
    bool busy = false;  // a write it was given did not come back
    char bytes[kPieceBytes];
    wchar_t units[kPieceBytes];
};
Writer writer;
SRWLOCK writerLock = SRWLOCK_INIT;
std::atomic<DWORD> writerOwner{0};

// Before anything is written through them.
const bool binaryStreams = (windows::useBinaryStandardStreams(), true);

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// A console takes characters, not bytes: the UTF-8 goes there as UTF-16.
DWORD writeOnce(HANDLE target, bool console, const char* bytes, std::size_t count, wchar_t* units) {
    DWORD moved = 0;
    if (!console) {
        if (::WriteFile(target, bytes, static_cast<DWORD>(count), &moved, nullptr) == 0) return 0;
        return moved;
    }
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(count), units,
                                           static_cast<int>(kPieceBytes));
    if (wide <= 0) return 0;
    DWORD written = 0;
    if (::WriteConsoleW(target, units, static_cast<DWORD>(wide), &written, nullptr) == 0) return 0;
    return written == static_cast<DWORD>(wide) ? static_cast<DWORD>(count) : 0;
}

DWORD WINAPI writerLoop(void*) {
    for (;;) {
        ::WaitForSingleObject(writer.ready, INFINITE);
        writer.moved =
            writeOnce(writer.target, writer.console, writer.bytes, writer.count, writer.units);
        ::SetEvent(writer.done);
    }
}

void startWriter() {
    if (writer.thread != nullptr) return;
    writer.ready = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer.done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (writer.ready == nullptr || writer.done == nullptr) return;
    writer.thread = ::CreateThread(nullptr, 64 * 1024, writerLoop, nullptr,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

double now() {
    return systemMonotonicSeconds();
}

bool stopping() {
    return waitsStopped.load() || signalKeyPending();
}

// The length of the next piece: whole UTF-8 characters for a console.
std::size_t pieceLength(const char* bytes, std::size_t count, bool console) {
    std::size_t piece = std::min(count, kPieceBytes);
    if (!console || piece == count) return piece;
    std::size_t cut = piece;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    return cut > 0 ? cut : piece;
}

// Waits for the writing thread until `deadline`, or until a control event
// asks the run to stop; cancels the write when it did not come back.
bool awaitWriter(double deadline) {
    for (;;) {
        const bool stop = stopping();
        const double left = deadline - now();
        const DWORD ms =
            stop ? kStoppingWaitMs : static_cast<DWORD>(std::clamp(left, 0.0, 3600.0) * 1000) + 1;
        const HANDLE events[2] = {writer.done, static_cast<HANDLE>(windows::signalArrivedEvent())};
        const DWORD n = (stop || events[1] == nullptr) ? 1 : 2;
        const DWORD woke = ::WaitForMultipleObjects(n, events, FALSE, ms);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke == WAIT_OBJECT_0 + 1 && !stop) continue;  // wait no more, but let it finish
        break;
    }
    ::CancelSynchronousIo(writer.thread);
    if (::WaitForSingleObject(writer.done, kCancelWaitMs) == WAIT_OBJECT_0) return true;
    writer.busy = true;
    return false;
}

std::size_t writeThroughWriter(HANDLE target, bool console, const char* bytes, std::size_t count) {
    const double deadline = now() + waitSeconds;
    // A write that hung before must come back first: the thread is free then.
    if (writer.busy) {
        writer.busy = false;
        if (!awaitWriter(deadline)) return 0;
    }
    std::size_t moved = 0;
    while (moved < count) {
        if (!stopping() && now() >= deadline) break;
        const std::size_t piece = pieceLength(bytes + moved, count - moved, console);
        std::copy(bytes + moved, bytes + moved + piece, writer.bytes);
        writer.target = target;
        writer.console = console;
        writer.count = piece;
        writer.moved = 0;
        ::SetEvent(writer.ready);
        if (!awaitWriter(deadline)) break;
        if (writer.moved == 0) break;
        moved += writer.moved;
    }
    return moved;
}

std::size_t writeDirectly(HANDLE target, bool console, const char* bytes, std::size_t count) {
    static wchar_t units[kPieceBytes];
    std::size_t moved = 0;
    while (moved < count) {
        const std::size_t piece = pieceLength(bytes + moved, count - moved, console);
        const DWORD n = writeOnce(target, console, bytes + moved, piece, units);
        if (n == 0) break;
        moved += n;
    }
    return moved;
}

// A handler's turn at the writer: the run's own write may hold it for its
// wait, but one that faulted inside a write never gives it back.
bool takeWriterFromHandler() {
    const double deadline = now() + waitSeconds;
    while (::TryAcquireSRWLockExclusive(&writerLock) == 0) {
        if (now() >= deadline) return false;
        ::Sleep(kHandlerRetryMs);
    }
    return true;
}

// One writer at a time; a thread that faulted inside a write (and reports
// it now) must not wait for itself.
std::size_t writeTarget(HANDLE target, const char* bytes, std::size_t count,
                        bool fromHandler = false) {
    if (target == nullptr || target == INVALID_HANDLE_VALUE) return 0;
    const bool console = isConsole(target);
    if (!console && ::GetFileType(target) == FILE_TYPE_DISK) {
        return writeDirectly(target, false, bytes, count);
    }
    const DWORD self = ::GetCurrentThreadId();
    if (writerOwner.load() == self) return 0;
    if (!fromHandler) {
        ::AcquireSRWLockExclusive(&writerLock);
    } else if (!takeWriterFromHandler()) {
        return 0;
    }
    writerOwner.store(self);
    startWriter();
    const std::size_t moved = writer.thread != nullptr
                                  ? writeThroughWriter(target, console, bytes, count)
                                  : writeDirectly(target, console, bytes, count);
    writerOwner.store(0);
    ::ReleaseSRWLockExclusive(&writerLock);
    return moved;
}

HANDLE standardOutput = nullptr;
bool standardOutputPrepared = false;
std::atomic<bool> standardOutputGivenUp{false};

}  // namespace

std::size_t writeWithin(const FileIo& io, NativeHandle handle, std::string_view bytes) {
    const HANDLE target = reinterpret_cast<HANDLE>(handle.value);
    const std::string_view part = bytes.substr(0, std::min(bytes.size(), io.maxBytesPerWrite));
    // A file on disk never blocks, and a log opened to append writes at its end.
    if (!isConsole(target) && ::GetFileType(target) == FILE_TYPE_DISK) {
        return writeFile(handle, part);
    }
    return writeTarget(target, part.data(), part.size());
}

void stopOutputWaits() {
    waitsStopped.store(true);
}

void setOutputWaitSeconds(double seconds) {
    waitSeconds = seconds;
}

void prepareStandardOutput() {
    if (standardOutputPrepared) return;
    standardOutputPrepared = true;
    (void)binaryStreams;
    standardOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // The thread is made now, outside any handler.
    ::AcquireSRWLockExclusive(&writerLock);
    startWriter();
    ::ReleaseSRWLockExclusive(&writerLock);
}

bool sendToStandardOutput(std::string_view bytes) {
    prepareStandardOutput();
    if (standardOutputGivenUp.load()) return false;
    if (writeTarget(standardOutput, bytes.data(), bytes.size()) == bytes.size()) return true;
    standardOutputGivenUp.store(true);
    return false;
}

void sendToStandardOutputFromHandler(const char* bytes, std::size_t count) {
    // Tried even after a cut line: the console's mode and cursor matter more.
    writeTarget(standardOutput, bytes, count, true);
}

}  // namespace platform
