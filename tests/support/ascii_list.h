#pragma once
// A full ASCII lastcaller list for runs that trim it: its two header lines
// and `entries` lines of 79 characters, the i-th of letter 'a' + i.

#include <string>

inline std::string asciiList(int entries) {
    std::string list =
        "## Security  Name (Age)             From             LogOn Mins Down'd Flags\r\n"
        "-- --------- ---------------------- ---------------- ----- ---- ------ --------\r\n";
    for (int i = 0; i < entries; ++i) list += std::string(79, static_cast<char>('a' + i)) + "\r\n";
    return list;
}
