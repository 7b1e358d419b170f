#pragma once
// relaydex-history: lists the entries of the files relaydex writes, merged
// in time order, as a table, CSV or JSON.

#include <ostream>
#include <string>
#include <vector>

#include "history/options.h"
#include "history/output.h"
#include "history/source.h"

namespace history {

// Exit code 0 when every file was read whole, 1 when one was damaged or
// unreadable (what could be read is listed all the same), 2 for bad options.
// `workers` threads decode and format a single file (0: one per processor,
// at most 16); the output is the same for every number.
int runHistory(const std::vector<std::string>& args, OutputSink& out, std::ostream& err,
               unsigned workers = 0);

// Whether `workers` threads share the decoding of the one file `only`: a
// file of fixed-size records whose rows are written one by one (not as a
// JSON array, and not --last, which needs them all in one place first).
bool decodesSideBySide(const Options& options, const EntrySource& only, unsigned workers);

// A local time as the filters take it: YYYY-MM-DD, optionally followed by
// T or a blank and HH:MM[:SS]. A date alone is its first second, or with
// `endOfDay` its last.
std::optional<StoredTime> parseFilterTime(std::string_view text, bool endOfDay);

}  // namespace history
