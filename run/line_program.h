#pragma once
// The source line of a code address, from the line tables a compiler leaves
// in a program file (the .debug_line section, DWARF versions 2 to 5), for the
// error trap of a system whose own library cannot read them. Nothing here
// allocates: the trap's handlers use it.

#include <cstddef>
#include <cstdint>

// The line of the row that covers `address` (an address as the tables give
// it, before any relocation); 0 where no row does or the tables are damaged.
int lineAtAddress(const unsigned char* lines, std::size_t size, std::uint64_t address);
