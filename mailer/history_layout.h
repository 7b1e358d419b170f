#pragma once
// The records of the mailers' histories and lastcaller files as the writers
// make them and the decoders read them back. A text field is counted: its
// length byte, then its area.

#include <cstddef>

#include "codecs/layout.h"

namespace history_layout {

using layout::Field;

// McMail's inbound history entry.
namespace mcmail_entry {
inline constexpr std::size_t kSize = 202;
inline constexpr Field kReserved{0, 2};
inline constexpr Field kBps{2, 4};
inline constexpr Field kDownloadCount{6, 4};
inline constexpr Field kDownloadBytes{10, 4};
inline constexpr Field kFlags{14, 41};
inline constexpr Field kConnection{55, 41};
inline constexpr Field kCity{96, 41};
inline constexpr Field kCaller{137, 41};
inline constexpr Field kClock{178, 6};
inline constexpr Field kMinutes{184, 2};
inline constexpr Field kUnused{186, 4};
inline constexpr Field kDate{190, 12};
static_assert(layout::fills(kSize,
                            {kReserved, kBps, kDownloadCount, kDownloadBytes, kFlags, kConnection,
                             kCity, kCaller, kClock, kMinutes, kUnused, kDate}));
}  // namespace mcmail_entry

// An entry of InterMail's and FrontDoor's inbound history. FrontDoor's city
// area is shorter: its task and the seconds online follow it.
namespace im_fd_entry {
inline constexpr std::size_t kSize = 102;
inline constexpr Field kLogin{0, 12};  // date and time record: six words
inline constexpr Field kSecurity{12, 2};
inline constexpr Field kBps{14, 2};
inline constexpr Field kMinutes{16, 2};
inline constexpr Field kDownloadKilobytes{18, 2};
inline constexpr Field kCaller{20, 31};
inline constexpr Field kImCity{51, 41};
inline constexpr Field kFdCity{51, 38};
inline constexpr Field kFdTask{89, 1};
inline constexpr Field kFdSeconds{90, 2};
inline constexpr Field kUnused{92, 4};
inline constexpr Field kDownloadBytes{96, 4};
inline constexpr Field kDownloadCount{100, 2};
static_assert(layout::fills(kSize, {kLogin, kSecurity, kBps, kMinutes, kDownloadKilobytes, kCaller,
                                    kImCity, kUnused, kDownloadBytes, kDownloadCount}));
static_assert(layout::fills(kSize, {kLogin, kSecurity, kBps, kMinutes, kDownloadKilobytes, kCaller,
                                    kFdCity, kFdTask, kFdSeconds, kUnused, kDownloadBytes,
                                    kDownloadCount}));
}  // namespace im_fd_entry

// The header that opens InterMail's and FrontDoor's inbound history.
namespace im_fd_header {
inline constexpr std::size_t kSize = 102;
inline constexpr Field kCreated{0, 12};      // date and time record
inline constexpr Field kHeaderBytes{12, 8};  // from the mailer's configuration
inline constexpr Field kImRest{20, 82};
inline constexpr Field kFdUnused{20, 69};
inline constexpr Field kFdTask{89, 1};
inline constexpr Field kFdRest{90, 12};
static_assert(layout::fills(kSize, {kCreated, kHeaderBytes, kImRest}));
static_assert(layout::fills(kSize, {kCreated, kHeaderBytes, kFdUnused, kFdTask, kFdRest}));
// The byte that tells FrontDoor's history from InterMail's, in both records.
static_assert(kFdTask.offset == im_fd_entry::kFdTask.offset);
}  // namespace im_fd_header

// The record that opens InterMail's and FrontDoor's lastcaller file.
namespace lastcaller_record {
inline constexpr std::size_t kSize = 84;
inline constexpr Field kCaller{0, 31};
inline constexpr Field kCity{31, 41};
inline constexpr Field kSecurity{72, 2};
inline constexpr Field kBps{74, 2};
inline constexpr Field kMinutes{76, 2};
inline constexpr Field kDownloadKilobytes{78, 2};
inline constexpr Field kLogin{80, 4};  // Unix time
static_assert(layout::fills(kSize, {kCaller, kCity, kSecurity, kBps, kMinutes, kDownloadKilobytes,
                                    kLogin}));
}  // namespace lastcaller_record

// The names the decoders know the sizes and areas by.
inline constexpr std::size_t kMcMailEntrySize = mcmail_entry::kSize;
inline constexpr std::size_t kMcMailTextArea = mcmail_entry::kCity.width - 1;
inline constexpr std::size_t kImFdEntrySize = im_fd_entry::kSize;
inline constexpr std::size_t kImFdHeaderSize = im_fd_header::kSize;
inline constexpr std::size_t kLastcallerRecordSize = lastcaller_record::kSize;
inline constexpr std::size_t kCallerArea = im_fd_entry::kCaller.width - 1;
inline constexpr std::size_t kImCityArea = im_fd_entry::kImCity.width - 1;
inline constexpr std::size_t kFdCityArea = im_fd_entry::kFdCity.width - 1;
inline constexpr std::size_t kHeaderBytesSize = im_fd_header::kHeaderBytes.width;
inline constexpr std::size_t kImFdCallerOffset = im_fd_entry::kCaller.offset;
inline constexpr std::size_t kImFdCityOffset = im_fd_entry::kImCity.offset;
// FrontDoor's task, in the header and in every entry.
inline constexpr std::size_t kFdTaskOffset = im_fd_entry::kFdTask.offset;

static_assert(mcmail_entry::kFlags.width == mcmail_entry::kConnection.width &&
              mcmail_entry::kConnection.width == mcmail_entry::kCity.width &&
              mcmail_entry::kCity.width == mcmail_entry::kCaller.width);
static_assert(lastcaller_record::kCaller.width == im_fd_entry::kCaller.width &&
              lastcaller_record::kCity.width == im_fd_entry::kImCity.width);

}  // namespace history_layout
