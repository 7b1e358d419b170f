/*
 * Picks one action from the arguments and returns its exit code. Help and version are answered
 * first and need no setup; after that runNodeCommand secures the standard descriptors and installs
 * the stop signals before it hands over to unit installation, watching or a single conversion.
 * Arguments that fit no form end in the usage lines on descriptor 2 and code 5.
 */
#include "node/commands.h"

#include <algorithm>
#include <string_view>

#include "node/child_run.h"
#include "node/host.h"
#include "node/passes.h"
#include "node/units.h"
#include "node/watch.h"
#include "platform/process.h"
#include "status/program_identity.h"

namespace node {
namespace {

constexpr std::string_view kUsage =
    "Usage: relaydex-node NODEFILE\n"
    "       relaydex-node --watch NODEFILE\n"
    "       relaydex-node --install-units [--user] NODE\n"
    "       relaydex-node --help | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Converts the last call of every line of a BBS node whose BBS cannot start\n"
    "relaydex itself (an emulator, a virtual machine, DOS over a network share).\n"
    "\n"
    "NODEFILE          reads the node file (NAME=value lines, as systemd reads an\n"
    "                  EnvironmentFile), waits until the lastcall file is still,\n"
    "                  runs relaydex /NOWAIT /T<line> for each line, and passes\n"
    "                  again while the lastcall file changes\n"
    "--watch NODEFILE  the same after every change of the lastcall file, in the\n"
    "                  foreground, until a signal (Ctrl+C) ends it\n";

// Kept apart from kHelp because kInstallUnitsHelp is printed between the two.
constexpr std::string_view kHelpEnd =
    "--help            shows this\n"
    "--version         shows the version\n"
    "\n"
    "Exit codes: 0 every line converted or nothing new, else the highest code of\n"
    "a line (4 or 5); 5 for a node file that cannot be used. See relaydex-node(1).\n";

// The ranges are spelled out, so the locale plays no part: "my_bbs-2" passes, while an empty name,
// a slash or a blank is refused.
bool isNodeName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

}  // namespace

void printUsage(int fd) {
    passOn(kUsage, fd);
}

// Takes what follows --install-units. The flag counts only in first place and raises the expected
// count to two, so "--user" alone gives the usage, not a node of that name.
int installUnitsCommand(const std::vector<std::string>& args) {
    const bool user = !args.empty() && args[0] == "--user";
    if (args.size() != (user ? 2u : 1u)) {
        printUsage(2);
        return 5;
    }
    const std::string& name = args.back();
    if (!isNodeName(name)) {
        complain("a node name is letters, digits, _ . and -: " + name);
        return 5;
    }
    return installUnits(name, user);
}

int runNodeCommand(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--version") {
        passOn(std::string(kMe) + " " + std::string(kVersion) + "\n");
        return 0;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        passOn(kUsage);
        passOn(kHelp);
        passOn(kInstallUnitsHelp);
        passOn(kHelpEnd);
        return 0;
    }
    // Before anything is opened: a closed standard output must not become
    // the node file.
    platform::ensureStandardDescriptors();
    installStopSignals();
    if (!args.empty() && args[0] == "--install-units") {
        return installUnitsCommand({args.begin() + 1, args.end()});
    }
    if (args.size() == 2 && args[0] == "--watch") return watchNode(args[1]);
    // A --watch with too few or too many arguments lands here too, as does an unknown option. The
    // count is tested first because args[0] must exist. A node file whose name begins with a dash
    // has to be given as ./-name.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        printUsage(2);
        return 5;
    }
    return convertNode(args[0]);
}

}  // namespace node
