// The process on Windows: environment, command line, program file, the
// system's version and its memory, all in UTF-16 turned into code page 437.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// After windows.h, which it needs.
#include <cpuid.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_line_windows.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

std::u16string unitsOf(const wchar_t* text, std::size_t count) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), count);
}

std::optional<std::string> getVariable(const std::string& name) {
    const std::u16string wideName = utf16FromCp437(name);
    const auto* wname = reinterpret_cast<const wchar_t*>(wideName.c_str());
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(wname, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // A variable set to nothing reads as 0 characters without an error.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) return cp437FromUtf16(unitsOf(value.data(), n));
        value.resize(n);
    }
}

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);

// GetVersionEx tells a program without a manifest that it runs on 6.2; the
// kernel's own call tells the truth.
std::optional<OSVERSIONINFOW> kernelVersion() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return std::nullopt;
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (call == nullptr) return std::nullopt;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (call(&info) != 0) return std::nullopt;
    return info;
}

void provideStandardHandle(DWORD which, DWORD access) {
    const HANDLE current = ::GetStdHandle(which);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) return;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(which, nul);
}

}  // namespace

std::vector<std::string> argumentsOfCommandLine(std::u16string_view commandLine) {
    std::vector<std::string> arguments;
    // An empty line would make the system split the program's own path instead.
    if (commandLine.empty()) return arguments;
    const std::wstring line(commandLine.begin(), commandLine.end());
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr) return arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(cp437FromUtf16(unitsOf(split[i], std::wcslen(split[i]))));
    }
    ::LocalFree(split);
    return arguments;
}

std::vector<std::string> commandLineArguments(int, char**) {
    // The C runtime's argv is in the ANSI code page, which loses what it lacks.
    const wchar_t* line = ::GetCommandLineW();
    return argumentsOfCommandLine(unitsOf(line, std::wcslen(line)));
}

Environment systemEnvironment() {
    return Environment{getVariable};
}

std::string programFilePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return cp437FromUtf16(unitsOf(path.data(), n));
        path.resize(path.size() * 2);
    }
}

std::optional<std::string> currentDirectory() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring path(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, path.data());
    if (n == 0 || n >= size) return std::nullopt;
    return cp437FromUtf16(unitsOf(path.data(), n));
}

HostVersion hostVersion() {
    const std::optional<OSVERSIONINFOW> info = kernelVersion();
    if (!info) return hostVersionFrom("Windows", "");
    const std::string release =
        std::to_string(info->dwMajorVersion) + "." + std::to_string(info->dwMinorVersion);
    return hostVersionFrom("Windows", release);
}

void ensureStandardDescriptors() {
    provideStandardHandle(STD_INPUT_HANDLE, GENERIC_READ);
    provideStandardHandle(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    provideStandardHandle(STD_ERROR_HANDLE, GENERIC_WRITE);
}

bool processorMultipliesWithoutCarries() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0;
}

// The process heap already grows in large steps and keeps its memory.
void keepHeapForTheRun() {}

std::uint64_t freeMemoryKilobytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status) == 0) return 0;
    // Memory left in RAM, address space left and commit left: the smallest counts.
    return availableKilobytes(status.ullAvailPhys / 1024, status.ullAvailVirtual / 1024,
                              status.ullAvailPageFile / 1024);
}

}  // namespace platform
