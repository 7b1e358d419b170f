/*
 * Sets up the systemd units that start a node's conversion when its lastcall file changes.
 * installUnits loads the node file, has lastcallToWatch work out the absolute path to watch, finds
 * the unit templates and only then lets writeUnits copy them and write the node's drop-in. It does
 * not call systemctl; the commands that enable the units are printed for the user to run. Failures
 * are reported where they occur and end in code 5.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "node/commands.h"
#include "node/node.h"
#include "node/units.h"
#include "platform/files.h"
#include "platform/process.h"

#ifndef RELAYDEX_UNIT_TEMPLATES_FROM_BIN
// Relative to the program's directory; a build with another layout can define it beforehand.
#define RELAYDEX_UNIT_TEMPLATES_FROM_BIN "../share/relaydex/systemd"
#endif

namespace node {
namespace {

namespace fs = std::filesystem;

// The first name also serves templateDirectory as the sign that a directory holds the templates.
constexpr const char* kTemplates[] = {"relaydex-node@.service", "relaydex-node@.path",
                                      "relaydex-node@.timer"};

std::string variable(const char* name) {
    return platform::systemEnvironment().get(name).value_or("");
}

// Installed, the templates lie where the install put them from the program's
// directory; in the build tree, beside it.
std::optional<fs::path> templateDirectory() {
    const fs::path self = fs::path(platform::programFilePath()).parent_path();
    // The installed place is tried before the build tree. With the error_code form, a missing or
    // unreadable directory just counts as not found instead of throwing. Normalizing turns
    // /usr/bin/../share/relaydex/systemd into /usr/share/relaydex/systemd.
    for (const fs::path& dir : {self / RELAYDEX_UNIT_TEMPLATES_FROM_BIN, self / "systemd"}) {
        std::error_code error;
        if (fs::is_regular_file(dir / kTemplates[0], error)) return dir.lexically_normal();
    }
    return std::nullopt;
}

// The lastcall file as an absolute host path, which a path unit needs.
std::optional<std::string> lastcallToWatch(Node& node) {
    // Has to come before the path is completed below, which relies on the current directory that
    // the node's runs use.
    if (!enterNode(node)) return std::nullopt;
    const NodeSettings& settings = node.settings;
    if (settings.concord.empty()) {
        complain("the node file " + node.fileName + " sets no CONCORD");
        return std::nullopt;
    }
    if (!node.lastcall) {
        complain("the drive of CONCORD=" + settings.concord + " is not mapped (RELAYDEX_DRIVE_x)");
        return std::nullopt;
    }
    std::string path = *node.lastcall;
    // With /home/bbs as the current directory, "./sys/calls" becomes "/home/bbs/sys/calls".
    if (!path.starts_with("/")) {
        if (path.starts_with("./")) path.erase(0, 2);
        path = currentDirectory() + "/" + path;
    }
    const std::string dir = platform::nativeDirectory(path);
    // Only the directory has to exist; the lastcall file itself is not tested here.
    if (!isDirectory(dir)) {
        complain("no BBS system directory " + dir);
        return std::nullopt;
    }
    return path;
}

// systemd expands % specifiers in unit files, so a path /bbs/50% has to be written as /bbs/50%%.
std::string escapedForUnit(const std::string& text) {
    std::string escaped;
    for (const char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

// The templates copied, and the drop-in that names the file to watch.
bool writeUnits(const fs::path& templates, const fs::path& unitDir, const std::string& name,
                const std::string& nodeFile, const std::string& lastcall) {
    const fs::path dropInDir = unitDir / ("relaydex-node@" + name + ".path.d");
    std::error_code error;
    // Creates unitDir on the way, as a parent; directories that already exist are no error.
    fs::create_directories(dropInDir, error);
    if (error) {
        complain("cannot write to " + unitDir.string());
        return false;
    }
    for (const char* unit : kTemplates) {
        // Overwrites, so that running the command again refreshes the templates. A failure part
        // way leaves the units copied so far in place.
        fs::copy_file(templates / unit, unitDir / unit, fs::copy_options::overwrite_existing,
                      error);
        if (error) {
            complain("cannot copy " + (templates / unit).string() + " to " + unitDir.string());
            return false;
        }
    }
    const fs::path dropIn = dropInDir / "lastcall.conf";
    std::ofstream out(dropIn, std::ios::binary | std::ios::trunc);
    out << "# Written by " << kMe << " --install-units from " << nodeFile << ":\n"
        << "# run that again after changing CONCORD or the drive mapping.\n"
        << "[Path]\n"
        << "PathModified=" << escapedForUnit(lastcall) << "\n";
    // Closed before the test, because buffered text may fail to reach the disk only at this point.
    out.close();
    if (!out) {
        complain("cannot write " + dropIn.string());
        return false;
    }
    say("relaydex-node@" + name + ".path watches " + lastcall + " (" + dropIn.string() + ")");
    return true;
}

}  // namespace

const std::string_view kInstallUnitsHelp =
    "--install-units   writes the systemd units that run it after every call of\n"
    "                  NODE (/etc/relaydex/NODE.conf, with --user\n"
    "                  ~/.config/relaydex/NODE.conf)\n";

int installUnits(const std::string& name, bool user) {
    // An unset and an empty XDG_CONFIG_HOME are treated alike: both fall back to .config in the
    // home directory. The node file and the user's units both lie under it.
    std::string configHome = variable("XDG_CONFIG_HOME");
    if (configHome.empty()) configHome = variable("HOME") + "/.config";
    const std::string nodeFile =
        user ? configHome + "/relaydex/" + name + ".conf" : "/etc/relaydex/" + name + ".conf";
    const fs::path unitDir = user ? fs::path(configHome) / "systemd/user" : "/etc/systemd/system";
    const std::string systemctl = user ? "systemctl --user" : "systemctl";

    std::optional<Node> node = loadNode(nodeFile, false);
    if (!node) return 5;
    const std::optional<std::string> lastcall = lastcallToWatch(*node);
    // Closed before the result is looked at, so the failing way releases the file too.
    closeNodeFile(node->file.fd);
    if (!lastcall) return 5;
    const std::optional<fs::path> templates = templateDirectory();
    if (!templates) {
        complain("no unit templates beside " + platform::programFilePath() + " (" +
                 RELAYDEX_UNIT_TEMPLATES_FROM_BIN + ")");
        return 5;
    }

    if (!writeUnits(*templates, unitDir, name, nodeFile, *lastcall)) return 5;
    say("now run: " + systemctl + " daemon-reload && " + systemctl +
        " enable --now relaydex-node@" + name + ".path relaydex-node@" + name + ".timer");
    return 0;
}

}  // namespace node
