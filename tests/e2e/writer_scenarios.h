#pragma once
// The writers a call can go to, each on a fresh demo node: the end-to-end
// tests of what a cut run leaves take them one by one.

#include <functional>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "support/temp_dir.h"
#include "tools/demo_node.h"

namespace writers {

inline const std::string kStrace = "/usr/bin/strace";

struct Setup {
    e2erun::Env env;
    std::vector<std::string> args;
    std::string target;  // the history or list, relative to the node's root
};

struct Writer {
    const char* name;
    std::function<Setup(const demo::Node&)> prepare;
    bool appends;  // the entry is added to the end of an existing file
};

// McMail, InterMail and FrontDoor with new and existing histories, the ASCII
// list appended to, trimmed and new.
const std::vector<Writer>& allWriters();

struct FreshNode {
    TempDir dir;
    demo::Node node;
    Setup setup;
    explicit FreshNode(const Writer& writer);
    std::string infoFile() const { return node.concordDir + "/RELAYDEX.001"; }
    std::string target() const { return node.root + "/" + setup.target; }
    e2erun::Outcome run() const;
    // The program under strace with `straceArgs` before it.
    e2erun::Outcome runTraced(std::vector<std::string> straceArgs) const;
};

// A file's bytes as compared: a new history's header holds the moment it was
// made, which is not; "" for a missing file.
std::string comparable(const std::string& path);

}  // namespace writers
