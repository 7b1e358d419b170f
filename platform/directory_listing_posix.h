#pragma once
// The names of a directory as the DOS-name lookup reads them, with the state
// the directory was in, so that a listing can stand in for the next one while
// the directory is unchanged.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Listing {
    std::vector<std::string> names;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    // The listing was read after the directory's last change in an earlier
    // clock tick: a later change in the same tick could have left the time
    // as it was, so only such a listing may be kept.
    bool keepable = false;
};

// The names of `directory` (empty: the current one); absent when it cannot be
// read, and then `unreadable` tells whether for want of descriptors.
std::optional<Listing> readListing(const std::string& directory, bool& unreadable);
// Nobody, this run or another process, has added, removed or renamed anything
// in the directory since the listing was read.
bool stillCurrent(const std::string& directory, const Listing& listing);

char foldAscii(char c);
// The name among `names` equal to `component` but for ASCII case; with
// several, the smallest, so that the choice does not depend on the
// directory's order.
std::optional<std::string> pickFolded(const std::vector<std::string>& names,
                                      std::string_view component);

}  // namespace platform
