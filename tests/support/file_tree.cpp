/*
 * Reads a directory tree into a map from relative path to bytes and compares such maps, so a run's
 * effect on disk becomes plain data. The comparisons first gather names from two snapshots into a
 * sorted set, so a file present on one side alone is noticed and results come in a fixed order.
 */
#include "support/file_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

Snapshot snapshotOf(const std::string& root) {
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // A socket bound by putUnopenable is no regular file, so on POSIX it stays out of the
        // snapshot.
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
        // The end checks come first, since neither iterator may be read for a file missing on its
        // side.
        if (b == before.end() || a == after.end() || b->second != a->second)
            changed.push_back(name);
    }
    return changed;
}

CutRunDamage damageOfCutRun(
    const Snapshot& wholeBefore, const Snapshot& wholeAfter, const Snapshot& cutBefore,
    const Snapshot& cutAfter, const std::function<bool(const std::string& name)>& mayBeLeft,
    const std::function<std::string(const std::string& name, std::string bytes)>& comparable) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : wholeBefore) names.insert(name);
    for (const auto& [name, bytes] : wholeAfter) names.insert(name);
    CutRunDamage damage;
    for (const auto& [name, bytes] : cutAfter) {
        if (names.count(name) == 0 && !mayBeLeft(name)) damage.leftBehind.push_back(name);
    }
    // A missing file gives nullopt, which differs from an empty file. So where the whole run
    // deletes a file, the cut run may have it absent or still as before, but not half written.
    const auto state = [&](const Snapshot& snapshot,
                           const std::string& name) -> std::optional<std::string> {
        const auto it = snapshot.find(name);
        if (it == snapshot.end()) return std::nullopt;
        return comparable(name, it->second);
    };
    for (const std::string& name : names) {
        const std::optional<std::string> now = state(cutAfter, name);
        // Each node has its own paths in its configurations: "before" is the cut node's.
        if (now != state(cutBefore, name) && now != state(wholeAfter, name)) {
            damage.neitherBeforeNorAfter.push_back(name);
        }
    }
    return damage;
}
