#pragma once
// The command line of relaydex-history.

#include <cstddef>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "history/output.h"

namespace history {

struct Options {
    std::vector<std::string> files;
    std::optional<Format> format;
    OutputStyle style = OutputStyle::Table;
    std::optional<StoredTime> since;
    std::optional<StoredTime> until;
    std::optional<int> line;
    std::optional<std::size_t> last;
    std::set<EntryKind> kinds;  // empty: every kind
    bool newestFirst = false;
    std::string title = "Last callers";  // of the web page
};

// What --help shows.
std::string helpText();

// Parses the options; absent with the exit code set when the run ends here
// (help, version, a bad option), whose text then is in `out` or `err`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, OutputSink& out,
                                    std::ostream& err, int& exitCode);

}  // namespace history
