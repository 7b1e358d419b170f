#pragma once
// One call in the lastcall file, as the info file also keeps it: offset and
// width of each field.

#include <cstddef>

#include "codecs/layout.h"

namespace lastcall_layout {

using layout::Field;
inline constexpr std::size_t kRecordBytes = 140;
inline constexpr Field kSignature{0, 4};
inline constexpr Field kName{4, 36};
inline constexpr Field kSecondText{40, 36};
inline constexpr Field kCity{76, 26};
inline constexpr Field kSpeed{102, 2};  // hundreds of bps
inline constexpr Field kAge{104, 1};
inline constexpr Field kLine{105, 1};
inline constexpr Field kLogin{106, 4};
inline constexpr Field kLogout{110, 4};
inline constexpr Field kSecurity{117, 2};
inline constexpr Field kFlags{139, 1};
static_assert(kFlags.offset + kFlags.width == kRecordBytes);
static_assert(kSecurity.offset + kSecurity.width <= kFlags.offset);
static_assert(kCity.offset + kCity.width == kSpeed.offset);
static_assert(kName.offset + kName.width == kSecondText.offset);
static_assert(kSecondText.offset + kSecondText.width == kCity.offset);

}  // namespace lastcall_layout
