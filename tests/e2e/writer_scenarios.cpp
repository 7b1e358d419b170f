/*
 * Prepares one scenario for each way a call can be written and runs the program on it. A
 * scenario's function puts the needed files into a demo node and returns the environment, the
 * arguments and the target. FreshNode calls it once, adds the settings common to all scenarios,
 * and then starts the program plainly or under strace. What a run left is read back through
 * comparable, so that results from different nodes can be set side by side.
 */
#include "e2e/writer_scenarios.h"

#include <filesystem>

#include "support/ascii_list.h"

namespace writers {
namespace {

namespace fs = std::filesystem;

// Relative paths stay the same from node to node, though each lies in its own temporary directory;
// FreshNode::target puts the root back in front.
std::string relative(const demo::Node& node, const std::string& path) {
    return fs::relative(path, node.root).string();
}

}  // namespace

const std::vector<Writer>& allWriters() {
    static const std::vector<Writer> writers = {
        {"McMail",
         [](const demo::Node& node) {
             return Setup{
                 {{"MCM", node.mcmailDir}}, {}, relative(node, node.mcmailDir) + "/MCMAIL1.INH"};
         },
         true},
        {"InterMail, new history",
         [](const demo::Node& node) {
             return Setup{{{"IM", node.intermailDir}},
                          {},
                          relative(node, node.intermailSystemDir) + "/INBOUND.HIS"};
         },
         false},
        {"InterMail, existing history",
         [](const demo::Node& node) {
             // Three blocks of 102 bytes stand for a header and two entries.
             writeBytes(node.intermailSystemDir + "/INBOUND.HIS", std::string(3 * 102, '\x05'));
             return Setup{{{"IM", node.intermailDir}},
                          {},
                          relative(node, node.intermailSystemDir) + "/INBOUND.HIS"};
         },
         true},
        {"FrontDoor, existing history",
         [](const demo::Node& node) {
             // One block of 102 bytes is a header without entries, yet the file exists, so the new
             // entry goes to its end.
             writeBytes(node.frontdoorSystemDir + "/INB1.HIS", std::string(102, '\x07'));
             return Setup{{{"FD", node.frontdoorDir}},
                          {},
                          relative(node, node.frontdoorSystemDir) + "/INB1.HIS"};
         },
         true},
        {"FrontDoor, new history",
         [](const demo::Node& node) {
             return Setup{{{"FD", node.frontdoorDir}},
                          {},
                          relative(node, node.frontdoorSystemDir) + "/INB1.HIS"};
         },
         false},
        {"ASCII list, appended",
         [](const demo::Node& node) {
             writeBytes(node.root + "/LIST.ASC", asciiList(2));
             return Setup{{}, {"/M" + node.root + "/LIST.ASC"}, "LIST.ASC"};
         },
         true},
        {"ASCII list, trimmed",
         [](const demo::Node& node) {
             // Four entries against the 3 in /TYPE:ASC:3 make the run trim the list, so this is no
             // plain append although the file exists.
             writeBytes(node.root + "/LIST.ASC", asciiList(4));
             return Setup{{}, {"/TYPE:ASC:3", "/M" + node.root + "/LIST.ASC"}, "LIST.ASC"};
         },
         false},
        {"ASCII list, new",
         [](const demo::Node& node) {
             return Setup{{}, {"/M" + node.root + "/LIST.ASC"}, "LIST.ASC"};
         },
         false},
    };
    return writers;
}

// The members are initialised as declared: dir, node, setup. prepare may therefore write into a
// node that is already complete.
FreshNode::FreshNode(const Writer& writer)
    : node(demo::writeDemoNode(dir.file("node"))), setup(writer.prepare(node)) {
    setup.env["CONCORD"] = node.concordDir;
    setup.env["TASK"] = "1";
    // LeakSanitizer cannot work under ptrace.
    setup.env["ASAN_OPTIONS"] = "detect_leaks=0";
    setup.args.push_back("/NOWAIT");
    setup.args.push_back("/D0");
}

e2erun::Outcome FreshNode::run() const {
    return e2erun::runProgram({RELAYDEX_BINARY, setup.args, setup.env, node.root});
}

// The order matters: strace takes the first word that is not its option as the program, and what
// follows as that program's arguments.
e2erun::Outcome FreshNode::runTraced(std::vector<std::string> straceArgs) const {
    straceArgs.push_back(RELAYDEX_BINARY);
    straceArgs.insert(straceArgs.end(), setup.args.begin(), setup.args.end());
    return e2erun::runProgram({kStrace, straceArgs, setup.env, node.root});
}

std::string comparable(const std::string& path) {
    std::string bytes = fs::exists(path) ? readBytesOf(path) : std::string();
    // The replacement keeps the length, so a difference in size still shows. A history cut below
    // 12 bytes is compared as it is.
    if (path.ends_with(".HIS") && bytes.size() >= 12) bytes.replace(0, 12, 12, '\0');
    return bytes;
}

}  // namespace writers
