#pragma once
// Snapshots of a directory tree, to tell which files a run changed.

#include <map>
#include <string>
#include <vector>

// Every regular file under `root`, by its path relative to it, with its bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshotOf(const std::string& root);
// Relative paths that were added, removed or changed between two snapshots.
std::vector<std::string> changedFiles(const Snapshot& before, const Snapshot& after);
