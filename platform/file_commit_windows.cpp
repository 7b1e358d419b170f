// Scaffold: every call ends the process until the Windows layer is written.
#include "platform/files.h"
#include "platform/files_native.h"

#include <cstdlib>

namespace platform {

NativeHandle createTemporary(const std::string& nativePath, std::string& madePath, std::string_view fixedName) {
    std::abort();
}

bool syncFile(NativeHandle handle) {
    std::abort();
}

bool replaceFile(const std::string& fromNative, const std::string& toNative) {
    std::abort();
}

bool syncDirectoryOf(const std::string& nativePath, NativeHandle fileHandle, NativeHandle directoryHandle) {
    std::abort();
}

LinkResult publishNew(NativeHandle handle, const std::string& fromNative, const std::string& toNative) {
    std::abort();
}

ReplaceResult replaceDurably(NativeHandle handle, const std::string& fromNative, const std::string& toNative, NativeHandle directoryHandle, bool dataSynced) {
    std::abort();
}

bool canBeReplaced(const std::string& toNative) {
    std::abort();
}

bool deleteNative(const std::string& path) {
    std::abort();
}

bool handleIsFile(const NameResolver& names, NativeHandle handle, std::string_view name) {
    std::abort();
}

native::LockAttempt native::tryLock(NativeHandle handle) {
    std::abort();
}

void native::pauseBeforeNextTry() {
    std::abort();
}

NativeHandle openDirectory(const NameResolver& names, std::string_view name) {
    std::abort();
}

NativeHandle openHostLock(const NameResolver& names, std::string_view name, std::string_view what) {
    std::abort();
}

void copyPermissionsOf(const std::string& nativePath, NativeHandle handle) {
    std::abort();
}

void copyPermissions(NativeHandle fromHandle, NativeHandle toHandle) {
    std::abort();
}

}  // namespace platform
