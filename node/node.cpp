/*
 * Turns a node file into a Node in two steps. loadNode opens, parses and checks the file and finds
 * the programs; enterNode then works on those settings, changes the directory and looks up the
 * lastcall file. A failed loadNode closes the file, a successful one leaves it open in the Node
 * for the caller.
 */
#include "node/node.h"

#include <utility>

#include "platform/files.h"

namespace node {

std::optional<Node> loadNode(const std::string& fileName, bool findPrograms) {
    Node node;
    node.fileName = fileName;
    std::string error;
    std::optional<NodeFile> file = openNodeFile(fileName, error);
    if (!file) {
        complain(error);
        return std::nullopt;
    }
    node.file = std::move(*file);
    const EnvironmentFile parsed = parseEnvironmentFile(node.file.bytes);
    for (const auto& [line, name] : parsed.ignored) {
        complain("the node file " + fileName + ", line " + std::to_string(line) + ": " + name +
                 " is no variable name, ignored");
    }
    std::optional<NodeSettings> settings = readNodeSettings(parsed, fileName, error);
    std::optional<std::string> program;
    if (settings) {
        // The empty string keeps program present when no search is wanted, so that its absence
        // below means only a failure.
        program = findPrograms ? findProgram(settings->program, "relaydex", error) : "";
    }
    if (program && findPrograms && settings->web) {
        node.historyProgram = findProgram(settings->historyProgram, "relaydex-history", error);
    }
    if (!program || (findPrograms && settings->web && !node.historyProgram)) {
        complain(error);
        closeNodeFile(node.file.fd);
        return std::nullopt;
    }
    node.settings = std::move(*settings);
    node.program = std::move(*program);
    return node;
}

std::optional<std::string> findLastcall(const NodeSettings& settings) {
    // Must come before resolvePath, which is to see the node's drives and not the inherited ones.
    useDrives(settings.drives);
    const std::string name = lastcallName(settings);
    if (name.empty()) return std::nullopt;
    platform::NameResolver names;
    for (const std::string& spelling : settings.spellings)
        platform::rememberSpelling(names, spelling);
    return platform::resolvePath(names, name);
}

bool enterNode(Node& node) {
    // A relative CONCORD or list is taken from there, as the converter takes it.
    if (node.settings.workdir && !enterDirectory(*node.settings.workdir)) {
        complain("cannot enter RELAYDEX_WORKDIR " + *node.settings.workdir);
        return false;
    }
    // Not finding the file is no failure here: lastcall stays absent and the caller has to look.
    node.lastcall = findLastcall(node.settings);
    return true;
}

}  // namespace node
