/*
 * Cuts and completes path texts purely as strings, without asking the file system whether anything
 * exists; CMDPATH passes the running program's path through programDirOf.
 */
#include "platform/dos_path_text.h"

#include "platform/process.h"

namespace {

// This host separates path components by slashes as well as backslashes.
bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string PREPPATH(std::string_view path) {
    if (path.empty() || isSeparator(path.back()) || path.back() == ':') return std::string(path);
    return std::string(path) + "\\";
}

std::string GETFPATH(std::string_view fileName) {
    std::size_t cut = fileName.find_last_of("\\/");
    // A colon counts only when there is no separator: "C:FILE.TXT" gives "C:".
    if (cut == std::string_view::npos) cut = fileName.find_last_of(':');
    if (cut == std::string_view::npos) return {};
    return std::string(fileName.substr(0, cut + 1));
}

std::string programDirOf(std::string_view programPath) {
    std::size_t cut = programPath.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    std::string_view dir = programPath.substr(0, cut);
    // "C:\X.EXE" gives "C:\", as a bare "C:" would mean the drive's current directory.
    if (dir.empty() || dir.back() == ':') return std::string(programPath.substr(0, cut + 1));
    return std::string(dir);
}

std::string CMDPATH() {
    return programDirOf(platform::programFilePath());
}
