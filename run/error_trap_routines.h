#pragma once
// Which functions the error file names in its call chain: the program's
// routines listed by name, never a function just because it is spelt in
// capitals. Nothing here allocates: the fatal-signal handler uses it.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// The program's routines, as the error file names them.
inline constexpr std::array<std::string_view, 55> kChainRoutines = {
    "ABORT",      "ACTWINDOW",  "ADDTOASCHI", "ADDTOFDHIS", "ADDTOIMHIS", "ADDTOMCHIS",
    "ADDWINDOW",  "ATFROM",     "ATTR2STR",   "BIN2DEC",    "BOX3D",      "BYTE2STR",
    "CALCCRC32",  "CHECKABORT", "CMDPATH",    "COLOR",      "CONC2MAILE", "CRC32",
    "CRPROGRESS", "DEACTWINDO", "DEC2BIN",    "DEC2HEX",    "DISPPROGRE", "ERRORHANDL",
    "EXIT",       "FILEIOERRO", "GETFDSYS",   "GETFPATH",   "GETIMSYS",   "IDENTIFY",
    "LINEUP",     "MAIN",       "MAKELEN",    "OSVERSION",  "OUTTEXT",    "PACKUNIX",
    "PREPPATH",   "RESTSCR",    "RMVWINDOW",  "SAVESCR",    "SECS2STR",   "SHADOW1",
    "SHADOW1BW",  "SOPEN",      "STDOUT",     "STRZERO",    "TIME2STR",   "TOFDIMLAST",
    "UNIX2BORLA", "UNPACKUNIX", "UPDCRC32",   "USAGE",      "USERLOOKUP", "WINDOWTITL",
    "W_WRLINE",
};

// Room for the routines of a program built on the core (a test program).
inline constexpr std::size_t kMaxAddedChainRoutines = 16;

// Adds routines of a program built on the core (the fault probe, a test) to
// the chain; names beyond kMaxAddedChainRoutines are ignored. The names must
// outlive the trap. The list is process-wide, as the signal handlers that
// read it can reach nothing else.
void addChainRoutines(std::span<const std::string_view> names);

// Whether `name` is in kChainRoutines or among the added routines.
bool isChainRoutine(std::string_view name);

// The name a function symbol (mangled or plain) spells when it is made of
// upper-case letters, digits and underscores, as MAIN or CONC2MAILE: a free
// function or one of an anonymous namespace. Empty for every other symbol.
std::string_view routineSpelling(std::string_view symbol);
