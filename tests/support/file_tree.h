#pragma once
// Snapshots of a directory tree, to tell which files a run changed.

#include <functional>
#include <map>
#include <string>
#include <vector>

// Every regular file under `root`, by its path relative to it, with its bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshotOf(const std::string& root);
// Relative paths that were added, removed or changed between two snapshots.
std::vector<std::string> changedFiles(const Snapshot& before, const Snapshot& after);

// What a run cut short did to the files of its node, against a whole run on
// a node of the same files: any file other than theirs that it left behind,
// unless `mayBeLeft` allows it, and any file that is neither as it was
// before the cut run nor as the whole run left it. `comparable` gives the
// bytes of a file as they are compared (the same as stored, unless a file
// holds something of its own moment).
struct CutRunDamage {
    std::vector<std::string> leftBehind;
    std::vector<std::string> neitherBeforeNorAfter;
};
CutRunDamage damageOfCutRun(
    const Snapshot& wholeBefore, const Snapshot& wholeAfter, const Snapshot& cutBefore,
    const Snapshot& cutAfter, const std::function<bool(const std::string& name)>& mayBeLeft,
    const std::function<std::string(const std::string& name, std::string bytes)>& comparable);
