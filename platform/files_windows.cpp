// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/files.h"
#include "platform/files_native.h"

#include <cstdlib>

namespace platform {

const std::string_view native::kPathSeparators = "\\/";

bool fileExists(const NameResolver& names, std::string_view name) {
    std::abort();
}

std::optional<std::uint64_t> fileSize(const NameResolver& names, std::string_view name) {
    std::abort();
}

bool directoryExists(const NameResolver& names, std::string_view name) {
    std::abort();
}

std::vector<std::string> caseVariants(const std::string& nativeDirectory, std::string_view name) {
    std::abort();
}

NativeHandle openFile(const NameResolver& names, std::string_view name, Access access, Share share, bool append, bool anyKind) {
    std::abort();
}

NativeHandle createFile(const NameResolver& names, std::string_view name, bool replaceLink) {
    std::abort();
}

NativeHandle openAppending(const NameResolver& names, std::string_view name, bool anyKind) {
    std::abort();
}

std::optional<std::string> finalPath(const NameResolver& names, std::string_view name) {
    std::abort();
}

std::int64_t seekFile(NativeHandle handle, std::int64_t offset, SeekFrom from) {
    std::abort();
}

ReadResult readFile(NativeHandle handle, char* buffer, std::size_t count) {
    std::abort();
}

std::string readAt(NativeHandle handle, std::uint64_t offset, std::size_t count) {
    std::abort();
}

std::size_t writeFile(NativeHandle handle, std::string_view bytes) {
    std::abort();
}

std::size_t native::writeParts(NativeHandle handle, const std::string_view* parts, std::size_t count) {
    std::abort();
}

std::optional<std::uint64_t> handleSize(NativeHandle handle) {
    std::abort();
}

bool truncateFile(NativeHandle handle, std::uint64_t length) {
    std::abort();
}

void closeFile(NativeHandle handle) {
    std::abort();
}

bool deleteFile(const NameResolver& names, std::string_view name) {
    std::abort();
}

bool renameFile(const NameResolver& names, std::string_view from, std::string_view to) {
    std::abort();
}

}  // namespace platform
