/*
 * Makes the node's web page by running the history program with its output going to a temporary
 * file, which replaces the page only after everything has succeeded. rewritePage collects the
 * histories that exist, has pageArguments build the command line, and gathers the first failure in
 * one text that decides between replacing the page and deleting the temporary file.
 */
#include "node/web_page.h"

#include <optional>

#include "node/child_run.h"
#include "platform/files.h"

namespace node {
namespace {

// The histories that exist now, as host paths: a line's history may be
// created only by its first call.
std::vector<std::string> existingHistories(const WebPage& web) {
    std::vector<std::string> found;
    const platform::NameResolver names;
    for (const std::string& name : web.histories) {
        // A name that does not resolve is left out just like a missing file, without a message.
        std::optional<std::string> path = platform::resolvePath(names, name);
        if (path && platform::fileExists(names, *path)) found.push_back(*path);
    }
    return found;
}

}  // namespace

// With the title T, 10 calls and the files a and b the result is --html --title T --last 10 a b;
// without a title that pair is left out.
std::vector<std::string> pageArguments(const WebPage& web, const std::vector<std::string>& files) {
    std::vector<std::string> args{"--html"};
    if (web.title) {
        args.push_back("--title");
        args.push_back(*web.title);
    }
    args.push_back("--last");
    args.push_back(std::to_string(web.calls));
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// The node must have its web settings and, once a history exists, its history program: both are
// dereferenced without a test.
bool rewritePage(const Node& node) {
    const WebPage& web = *node.settings.web;
    const std::vector<std::string> files = existingHistories(web);
    if (files.empty()) {
        say("the web page " + web.page + " waits for a history: none of " +
            std::to_string(web.histories.size()) + " is there");
        // Having no history yet is no failure, and the page is not touched.
        return true;
    }
    std::string temporary;
    const platform::NativeHandle fd = platform::createTemporary(web.page, temporary);
    if (!platform::isValid(fd)) {
        say("cannot write beside the web page " + web.page);
        return false;
    }
    ChildRun run;
    run.program = *node.historyProgram;
    run.args = pageArguments(web, files);
    run.environment = node.settings.environment;
    run.timeoutSeconds = node.settings.timeout.value;
    run.outputFd = fd;
    const ChildEnd end = runChild(run);
    std::string why;
    // The end is read in this order, so an exit code counts only for a run that started and was
    // neither timed out nor stopped.
    if (!end.startError.empty()) {
        why = "cannot run " + run.program + ": " + end.startError;
    } else if (end.timedOut) {
        why = "relaydex-history was stopped after " + node.settings.timeout.text + " seconds";
    } else if (end.stopped) {
        why = "stopped by a signal";
    } else if (end.exitCode != 0) {
        why = "relaydex-history ended with exit code " + std::to_string(end.exitCode);
    } else {
        // Keeps the old page's permissions, else lets the page be read by all.
        platform::copyPermissionsOf(web.page, fd);
        // The content is synced before the file takes the page's name.
        if (!platform::syncFile(fd)) why = "cannot write it";
    }
    platform::closeFile(fd);
    if (why.empty() && !platform::replaceFile(temporary, web.page)) why = "cannot put it in place";
    if (why.empty()) {
        say("the web page " + web.page + " is rewritten");
        return true;
    }
    // Reached after each failure since the temporary file was made, a failed replacement included,
    // so none is left behind on purpose.
    platform::deleteNative(temporary);
    say("the web page " + web.page + " stays as it was: " + why);
    return false;
}

}  // namespace node
