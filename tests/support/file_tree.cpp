#include "support/file_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

Snapshot snapshotOf(const std::string& root) {
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        snapshot[std::filesystem::relative(entry.path(), root).string()] = {
            std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return snapshot;
}

std::vector<std::string> changedFiles(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : after) names.insert(name);
    std::vector<std::string> changed;
    for (const std::string& name : names) {
        const auto b = before.find(name);
        const auto a = after.find(name);
        if (b == before.end() || a == after.end() || b->second != a->second)
            changed.push_back(name);
    }
    return changed;
}
