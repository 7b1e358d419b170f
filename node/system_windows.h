#pragma once
// What relaydex-node's Windows files share: texts for the wide-character
// calls, handles, the system's own error texts.

#include <string>
#include <string_view>

#include "platform/files.h"

namespace node::windows {

// The node file is UTF-8, the names the platform finds are code page 437: a
// text that is valid UTF-8 is taken as such, any other as code page 437.
std::wstring wideOf(std::string_view text);
// Code page 437, as the platform takes names; '?' for what it lacks.
std::string cp437Of(std::wstring_view wide);
// UTF-8, as the node file and the converter's plain output are.
std::string utf8Of(std::wstring_view wide);
// The system's text for an error code, on one line.
std::string errorText(unsigned long code);

// A HANDLE is a pointer; INVALID_HANDLE_VALUE is -1, as kInvalidHandle.
inline void* handleOf(platform::NativeHandle handle) {
    return reinterpret_cast<void*>(handle.value);
}
inline platform::NativeHandle nativeOf(void* handle) {
    return handle == nullptr ? platform::kInvalidHandle
                             : platform::NativeHandle{reinterpret_cast<std::intptr_t>(handle)};
}

}  // namespace node::windows
