#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "node/child_run_windows.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>

#include "node/child_run.h"
#include "node/system_windows.h"

namespace node {
namespace windows {

std::wstring quotedArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    // Backslashes count only before a quote, the argument's own or the
    // closing one: there they are doubled.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring commandLineOf(std::wstring_view program, const std::vector<std::wstring>& args) {
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    for (const std::wstring& arg : args) line += L" " + quotedArgument(arg);
    return line;
}

std::wstring environmentBlockOf(const std::vector<std::wstring>& assignments) {
    std::wstring block;
    for (const std::wstring& assignment : assignments) {
        block += assignment;
        block += L'\0';
    }
    // An empty block still needs its two NULs.
    if (assignments.empty()) block += L'\0';
    block += L'\0';
    return block;
}

std::vector<std::wstring> runEnvironment(const std::vector<std::string>& node) {
    std::vector<std::wstring> assignments;
    bool hasRoot = false;
    for (const std::string& text : node) {
        assignments.push_back(wideOf(text));
        const std::wstring& assignment = assignments.back();
        if (assignment.size() >= 11 &&
            ::CompareStringOrdinal(assignment.c_str(), 11, L"SystemRoot=", 11, TRUE) ==
                CSTR_EQUAL) {
            hasRoot = true;
        }
    }
    wchar_t root[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (!hasRoot && length > 0 && length < MAX_PATH) {
        assignments.push_back(L"SystemRoot=" + std::wstring(root, length));
    }
    return assignments;
}

}  // namespace windows

namespace {

using windows::wideOf;

std::atomic<bool> stopAsked{false};
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopAsked = true;
    if (stopEvent != nullptr) ::SetEvent(stopEvent);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off, shutting down: the process ends when
    // the handler returns, so it waits here while the run is ended.
    ::Sleep(INFINITE);
    return TRUE;
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

DWORD waitMilliseconds(double seconds) {
    if (seconds <= 0) return 0;
    if (seconds > 3600) return 3600 * 1000;
    return static_cast<DWORD>(seconds * 1000) + 1;
}

struct Handles {
    HANDLE nul = INVALID_HANDLE_VALUE;
    HANDLE outputRead = INVALID_HANDLE_VALUE;
    HANDLE outputWrite = INVALID_HANDLE_VALUE;
    HANDLE readDone = nullptr;

    ~Handles() {
        for (HANDLE h : {nul, outputRead, outputWrite}) {
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        }
        if (readDone != nullptr) ::CloseHandle(readDone);
    }
};

// A pipe whose reading end waits beside the child and the stop event: an
// anonymous pipe cannot be read with a timeout.
bool makeOutputPipe(Handles& h) {
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\relaydex-node-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(made++);
    h.outputRead = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr);
    if (h.outputRead == INVALID_HANDLE_VALUE) return false;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    h.outputWrite = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    h.readDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return h.outputWrite != INVALID_HANDLE_VALUE && h.readDone != nullptr;
}

HANDLE openNul() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, OPEN_EXISTING, 0, nullptr);
}

// A handle of this process for the child, inheritable; NUL where it has none.
HANDLE inheritable(HANDLE handle, HANDLE nul, HANDLE& duplicate) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nul;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, handle, self, &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        duplicate = INVALID_HANDLE_VALUE;
        return nul;
    }
    return duplicate;
}

struct Reading {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    char buffer[4096];
    bool pending = false;
    bool ended = false;
};

// Starts reads until one waits; what came is added to the output.
void readOn(Reading& r, ChildEnd& end) {
    while (!r.ended && !r.pending) {
        DWORD got = 0;
        ::ResetEvent(r.overlapped.hEvent);
        if (::ReadFile(r.pipe, r.buffer, sizeof r.buffer, &got, &r.overlapped)) {
            ::GetOverlappedResult(r.pipe, &r.overlapped, &got, FALSE);
            end.output.append(r.buffer, got);
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            r.pending = true;
        } else {
            r.ended = true;  // the pipe is broken: every writer closed it
        }
    }
}

// The read that was waiting has come back.
void readCame(Reading& r, ChildEnd& end) {
    DWORD got = 0;
    r.pending = false;
    if (::GetOverlappedResult(r.pipe, &r.overlapped, &got, FALSE)) {
        end.output.append(r.buffer, got);
    } else {
        r.ended = true;
    }
    readOn(r, end);
}

// What the child left in the pipe; whatever it started that still holds the
// pipe is not waited for.
void drain(Reading& r, ChildEnd& end) {
    while (r.pending && ::WaitForSingleObject(r.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
        readCame(r, end);
    }
    if (!r.pending) return;
    ::CancelIoEx(r.pipe, &r.overlapped);
    DWORD got = 0;
    if (::GetOverlappedResult(r.pipe, &r.overlapped, &got, TRUE)) end.output.append(r.buffer, got);
    r.pending = false;
}

struct Child {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE job = nullptr;  // the child and all it starts, where it could be put in one
};

void killAll(const Child& child) {
    if (child.job != nullptr && ::TerminateJobObject(child.job, 1)) return;
    ::TerminateProcess(child.process, 1);
}

// Waits for the child's end and its output; at the deadline, or when a stop
// is asked for, asks it to end (Ctrl+Break to its group), and kills it and
// what it started after a grace time.
void waitFor(const Child& child, Reading& reading, const ChildRun& run, ChildEnd& end) {
    double deadline = monotonicSeconds() + run.timeoutSeconds;
    bool asked = false;
    bool killed = false;
    readOn(reading, end);
    for (;;) {
        HANDLE waits[3] = {child.process, nullptr, nullptr};
        DWORD count = 1;
        if (!asked && stopEvent != nullptr) waits[count++] = stopEvent;
        const DWORD readAt = count;
        if (reading.pending) waits[count++] = reading.overlapped.hEvent;
        const DWORD got = ::WaitForMultipleObjects(count, waits, FALSE,
                                                   waitMilliseconds(deadline - monotonicSeconds()));
        if (got == WAIT_OBJECT_0) break;
        if (reading.pending && got == WAIT_OBJECT_0 + readAt) {
            readCame(reading, end);
            continue;
        }
        if (got == WAIT_FAILED) break;
        if (monotonicSeconds() < deadline && (asked || !stopAsked)) continue;
        if (asked) {
            killAll(child);
            killed = true;
            deadline = monotonicSeconds() + 3600;
            continue;
        }
        (stopAsked ? end.stopped : end.timedOut) = true;
        asked = true;
        deadline = monotonicSeconds() + kEndGraceSeconds;
        // Without a console shared with it, there is no way to ask.
        if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.id)) deadline = 0;
    }
    ::WaitForSingleObject(child.process, INFINITE);
    drain(reading, end);
    // A run cut short leaves nothing of its own behind.
    if (asked) killAll(child);
    DWORD code = 5;
    ::GetExitCodeProcess(child.process, &code);
    // Ended by the system (an exception, Ctrl+Break) or killed: as by a signal.
    end.exitCode = killed || code > 255 ? 5 : static_cast<int>(code);
}

// Only the three standard handles go to the child, whatever else this
// process holds that could be inherited.
bool startChild(const ChildRun& run, HANDLE output, HANDLE nul, Child& child, DWORD& error) {
    HANDLE errorCopy = INVALID_HANDLE_VALUE;
    HANDLE standardError = inheritable(::GetStdHandle(STD_ERROR_HANDLE), nul, errorCopy);
    HANDLE handles[3] = {nul, output, standardError};
    // The list takes each handle once.
    const DWORD handleCount = standardError == nul ? 2 : 3;

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributeBytes(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    bool ok = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
              ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          handleCount * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = nul;
    info.StartupInfo.hStdOutput = output;
    info.StartupInfo.hStdError = standardError;
    info.lpAttributeList = attributes;

    std::vector<std::wstring> args;
    for (const std::string& arg : run.args) args.push_back(wideOf(arg));
    const std::wstring program = wideOf(run.program);
    std::wstring line = windows::commandLineOf(program, args);
    std::wstring environment =
        windows::environmentBlockOf(windows::runEnvironment(run.environment));
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED |
                  EXTENDED_STARTUPINFO_PRESENT;
    // No console of its own pops up where this one runs without any.
    if (::GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
    PROCESS_INFORMATION started{};
    ok = ok && ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                environment.data(), nullptr, &info.StartupInfo, &started);
    error = ok ? 0 : ::GetLastError();
    if (size > 0) ::DeleteProcThreadAttributeList(attributes);
    if (errorCopy != INVALID_HANDLE_VALUE) ::CloseHandle(errorCopy);
    if (!ok) return false;
    child.process = started.hProcess;
    child.id = started.dwProcessId;
    child.job = ::CreateJobObjectW(nullptr, nullptr);
    if (child.job != nullptr && !::AssignProcessToJobObject(child.job, started.hProcess)) {
        ::CloseHandle(child.job);
        child.job = nullptr;
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    return true;
}

}  // namespace

void installStopSignals() {
    if (stopEvent == nullptr) stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
    return stopAsked;
}

platform::NativeHandle stopHandle() {
    return windows::nativeOf(stopEvent);
}

bool pauseSeconds(double seconds) {
    const double until = monotonicSeconds() + seconds;
    while (!stopAsked) {
        const double left = until - monotonicSeconds();
        if (left <= 0) return true;
        if (stopEvent != nullptr) {
            ::WaitForSingleObject(stopEvent, waitMilliseconds(left));
        } else {
            ::Sleep(waitMilliseconds(left));
        }
    }
    return false;
}

ChildEnd runChild(const ChildRun& run) {
    ChildEnd end;
    Handles h;
    h.nul = openNul();
    const bool captured = !platform::isValid(run.outputFd);
    HANDLE outputCopy = INVALID_HANDLE_VALUE;
    bool ready = h.nul != INVALID_HANDLE_VALUE;
    if (ready && captured) {
        ready = makeOutputPipe(h);
    } else if (ready) {
        inheritable(windows::handleOf(run.outputFd), h.nul, outputCopy);
        h.outputWrite = outputCopy;
        ready = outputCopy != INVALID_HANDLE_VALUE;
    }
    if (!ready) {
        end.exitCode = 5;
        end.startError = windows::errorText(::GetLastError());
        return end;
    }
    Child child;
    DWORD error = 0;
    const bool started = startChild(run, h.outputWrite, h.nul, child, error);
    // The child holds its own copy: the pipe ends when the child's last one closes.
    ::CloseHandle(h.outputWrite);
    h.outputWrite = INVALID_HANDLE_VALUE;
    if (!started) {
        end.exitCode = 5;
        end.startError = windows::errorText(error);
        return end;
    }
    Reading reading;
    reading.pipe = captured ? h.outputRead : INVALID_HANDLE_VALUE;
    reading.overlapped.hEvent = h.readDone;
    reading.ended = !captured;
    waitFor(child, reading, run, end);
    if (child.job != nullptr) ::CloseHandle(child.job);
    ::CloseHandle(child.process);
    return end;
}

}  // namespace node
