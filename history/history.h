#pragma once
// relaydex-history: lists the entries of the files relaydex writes, merged
// in time order, as a table, CSV, JSON or a web page.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "history/options.h"
#include "history/output.h"
#include "history/source.h"

namespace history {

// Below this many records one thread lists a file faster than several.
inline constexpr std::size_t kSideBySideRecords = 64 * 1024;

// Exit code 0 when every file was read whole, 1 when one was damaged or
// unreadable (what could be read is listed all the same), 2 for bad options.
// `workers` threads decode and format a large file (0: one per processor
// the process may run on, at most 16); the output is the same for every number.
int runHistory(const std::vector<std::string>& args, OutputSink& out, std::ostream& err,
               unsigned workers = 0);

// How many processors the affinity mask lets this process run on: the
// number of workers unless runHistory is given one.
unsigned processorsAllowed();

// Whether `workers` threads share the listing of `records` positions of
// `only`, the one file left to list: a file of fixed-size records already in
// time order, and enough of them to pay for the threads.
bool decodesSideBySide(const EntrySource& only, std::size_t records, unsigned workers);

// A local time as the filters take it: YYYY-MM-DD, optionally followed by
// T or a blank and HH:MM[:SS]. A date alone is its first second, or with
// `endOfDay` its last.
std::optional<StoredTime> parseFilterTime(std::string_view text, bool endOfDay);

}  // namespace history
