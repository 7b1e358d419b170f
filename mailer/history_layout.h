#pragma once
// The records of the mailers' histories and lastcaller files as the writers
// make them and the decoders read them back: their sizes and text areas.

#include <cstddef>

namespace history_layout {

inline constexpr std::size_t kMcMailEntrySize = 202;
inline constexpr std::size_t kMcMailTextArea = 40;

inline constexpr std::size_t kImFdEntrySize = 102;
inline constexpr std::size_t kImFdHeaderSize = 102;
inline constexpr std::size_t kLastcallerRecordSize = 84;
inline constexpr std::size_t kCallerArea = 30;
inline constexpr std::size_t kImCityArea = 40;
inline constexpr std::size_t kFdCityArea = 37;
inline constexpr std::size_t kHeaderBytesSize = 8;
// Date and time record, then four words (security, bps, minutes, kilobytes).
inline constexpr std::size_t kImFdCallerOffset = 12 + 8;
inline constexpr std::size_t kImFdCityOffset = kImFdCallerOffset + 1 + kCallerArea;
// FrontDoor's task, in the header and in every entry.
inline constexpr std::size_t kFdTaskOffset = kImFdCityOffset + 1 + kFdCityArea;

static_assert(kMcMailEntrySize == 2 + 4 + 4 + 4 + 4 * (1 + kMcMailTextArea) + 6 + 2 + 4 + 12);
static_assert(kLastcallerRecordSize == (1 + kCallerArea) + (1 + kImCityArea) + 2 + 2 + 2 + 2 + 4);
static_assert(kImFdEntrySize == kImFdCityOffset + (1 + kImCityArea) + 4 + 4 + 2);
static_assert(kImFdEntrySize == kFdTaskOffset + 1 + 2 + 4 + 4 + 2);
static_assert(kImFdHeaderSize == 12 + kHeaderBytesSize + 82);
static_assert(kFdTaskOffset == 12 + kHeaderBytesSize + 69);

}  // namespace history_layout
