// DOS-form names on Windows: a drive letter the sysop mapped through
// RELAYDEX_DRIVE_<letter> (the letters of the DOS emulator) stands for that
// directory; every other letter is the real drive. The file systems compare
// names without case, so no component is looked for.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/files_windows_shared.h"

namespace platform {
namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool startsWithDrive(std::string_view name) {
    return name.size() >= 2 && isLetter(name[0]) && name[1] == ':';
}

std::string driveVariable(char letter) {
    return std::string("RELAYDEX_DRIVE_") + letter;
}

// The upper-case variable wins over the lower-case one; an empty one maps nothing.
std::optional<std::string> mappedDirectory(char letter) {
    for (const char variableLetter : {upperAscii(letter), lowerAscii(letter)}) {
        const std::optional<std::wstring> value =
            windows::environmentVariable(windows::wideOf(driveVariable(variableLetter)));
        if (value && !value->empty()) return windows::cp437Of(*value);
    }
    return std::nullopt;
}

bool realDriveExists(char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(upperAscii(letter)), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

std::string withBackslashes(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

std::optional<std::string> resolvePath(const NameResolver& /*names*/, std::string_view dosName) {
    if (dosName.empty()) return std::nullopt;
    if (!startsWithDrive(dosName)) return withBackslashes(dosName);
    std::optional<std::string> drive = mappedDirectory(dosName[0]);
    if (!drive) {
        if (!realDriveExists(dosName[0])) return std::nullopt;
        return withBackslashes(dosName);
    }
    std::string_view rest = dosName.substr(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    std::string path = withBackslashes(*drive);
    if (rest.empty()) return path;
    if (path.back() != '\\' && path.back() != ':') path += '\\';
    return path + withBackslashes(rest);
}

// Nothing to remember: the system finds a directory in any case itself.
void rememberSpelling(NameResolver& /*names*/, std::string_view /*nativeDirectory*/) {}

// An unmapped letter is a real drive: only one the host does not have needs
// the variable.
std::optional<std::string> unmappedDriveVariable(std::string_view dosName) {
    if (!startsWithDrive(dosName) || mappedDirectory(dosName[0]) || realDriveExists(dosName[0])) {
        return std::nullopt;
    }
    return driveVariable(upperAscii(dosName[0]));
}

}  // namespace platform
