/*
 * Runs the converter once per line of a node as a child process and sorts each run by its exit
 * code and status lines. convertNode loads, locks and enters the node and hands it to runPasses,
 * which waits for the lastcall file to settle, sends the lines through convertLine and starts
 * another pass while the file's stamp differs from the one taken before the pass. convertLine
 * repeats runs that met a locked file, with growing pauses. A stop request cuts waits, repeats and
 * passes short, and exit codes gather in PassesEnd::worst, which becomes the program's own result.
 */
#include "node/passes.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "codecs/text.h"
#include "node/child_run.h"
#include "node/web_page.h"

namespace node {
namespace {

// Each status line of a run's output, without its line end.
template <typename Check>
bool anyLine(std::string_view output, Check check) {
    // The view is eaten from the front. Output ending in '\n' leaves it empty, so no extra blank
    // line is checked, while a last line without '\n' is still checked and then leaves by the
    // break: npos + 1 wraps to 0 and would remove nothing, looping forever.
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (check(line)) return true;
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return false;
}

// to_chars gives the shortest form that reads back the same, 2.0 as "2" and 0.5 as "0.5". It
// writes no terminator, so result.ptr marks the end.
std::string secondsText(double seconds) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return std::string(buffer, result.ptr);
}

std::string numbers(const std::vector<int>& lines) {
    std::string text;
    for (const int line : lines) {
        if (!text.empty()) text += ' ';
        text += std::to_string(line);
    }
    return text;
}

// The lines of a pass that had nothing to convert.
struct Idle {
    std::vector<int> alreadyIn;
    std::vector<int> noCall;

    void report(int pass) const {
        if (alreadyIn.empty() && noCall.empty()) return;
        std::string text = "pass " + std::to_string(pass) + ", nothing new (";
        if (!alreadyIn.empty()) text += "already in history: " + numbers(alreadyIn);
        if (!alreadyIn.empty() && !noCall.empty()) text += "; ";
        if (!noCall.empty()) text += "no call yet: " + numbers(noCall);
        say(text + ")");
    }
};

// How convertLine hands a line back to runPasses. `cut` is set only by a stopped run; one that
// timed out is Failed but not cut.
struct LineEnd {
    RunOutcome outcome = RunOutcome::Failed;
    int code = 0;
    bool cut = false;
};

// Says what became of a run that did something or failed.
void reportRun(const Node& node, const ChildEnd& end, int pass, int line, int attempt,
               StatusLevel shownAt) {
    // Attempts count from 0, so the first repeat is announced as "run 2".
    say("pass " + std::to_string(pass) + ", line " + std::to_string(line) +
        (attempt > 0 ? ", run " + std::to_string(attempt + 1) : ""));
    const std::string output =
        shownAt == StatusLevel::Full ? end.output : linesShownAt(end.output, shownAt);
    passOn(output);
    // Gives an unfinished last line its end, so that the messages below start on a line of their
    // own.
    if (!output.empty() && output.back() != '\n') passOn("\n");
    const std::string name = "line " + std::to_string(line);
    if (!end.startError.empty()) say("cannot run " + node.program + ": " + end.startError);
    if (end.timedOut) {
        say(name + " was stopped after " + node.settings.timeout.text +
            " seconds (RELAYDEX_TIMEOUT_SECONDS)");
    }
    if (end.stopped) say(name + " was stopped by a signal to " + std::string(kMe));
}

// One line's conversion; a run that found a file locked is repeated after a
// growing delay, since nothing else would try again before the next call.
LineEnd convertLine(const Node& node, int pass, int line) {
    ChildRun run;
    run.program = node.program;
    run.args = node.settings.switches;
    // The outcome is read from the run's warnings: a run asked to show less
    // shows them all the same, and only what was asked for is passed on.
    const StatusLevel asked = askedDisplayLevel(run.args).value_or(StatusLevel::Full);
    // Levels rise as less is shown. Only a level above Warnings would hide the lines outcomeOf
    // needs; for any other, Full here means that the switches stay as they are and the output is
    // passed on unfiltered.
    const StatusLevel shownAt = asked > StatusLevel::Warnings ? asked : StatusLevel::Full;
    if (shownAt != StatusLevel::Full) {
        // Must come after the node's own switches, because the last /D is the one that counts.
        run.args.push_back("/D" + std::to_string(static_cast<int>(StatusLevel::Warnings)));
    }
    run.args.push_back("/NOWAIT");
    run.args.push_back("/T" + std::to_string(line));
    run.environment = node.settings.environment;
    run.timeoutSeconds = node.settings.timeout.value;
    // Doubles after each locked run: a retry delay of 2 gives pauses of 2, 4 and 8 seconds, so
    // kLockedRetries = 3 allows four runs in all.
    double delay = node.settings.retryDelay.value;
    for (int attempt = 0;; ++attempt) {
        const ChildEnd end = runChild(run);
        // A run that was ended from outside or never began is Failed whatever its output says, so
        // it is neither repeated nor taken for a skipped call.
        const bool cut = end.timedOut || end.stopped || !end.startError.empty();
        const RunOutcome outcome = cut ? RunOutcome::Failed : outcomeOf(end.exitCode, end.output);
        if (outcome == RunOutcome::AlreadyInHistory || outcome == RunOutcome::NoCallYet) {
            // Leaves before reportRun, so these lines appear only in the pass's Idle report. Code
            // 0 keeps the converter's exit code 4 for a missing call out of the failures.
            return {outcome, 0};
        }
        reportRun(node, end, pass, line, attempt, shownAt);
        if (outcome == RunOutcome::Locked && attempt < kLockedRetries && !stopRequested()) {
            say("line " + std::to_string(line) + " found a file locked, once more in " +
                secondsText(delay) + " seconds");
            // When the pause is broken off, control falls through and the locked run is returned
            // as the line's final result.
            if (pauseSeconds(delay)) {
                delay *= 2;
                continue;
            }
        }
        if (end.exitCode != 0) {
            say("line " + std::to_string(line) + " ended with exit code " +
                std::to_string(end.exitCode));
        }
        // Locked stays inside this function: a lock that outlasts the repeats reaches runPasses as
        // Failed, with its exit code.
        return {outcome == RunOutcome::Locked ? RunOutcome::Failed : outcome, end.exitCode,
                end.stopped};
    }
}

// Waits until the file has not changed for the settling time; absent stamp
// for a missing file. False when a stop is asked for meanwhile.
bool waitUntilStill(const std::string& path, double settleSeconds,
                    std::optional<FileStamp>& stamp) {
    // Compares the stamps on both sides of each pause. With a settling time of 1, a write half a
    // second in makes the first comparison differ, and the second pause has to pass without a
    // change. On success `stamp` holds the latest reading, which runPasses keeps as the state
    // before its pass.
    stamp = stampOf(path);
    for (;;) {
        if (!pauseSeconds(settleSeconds)) return false;
        std::optional<FileStamp> after = stampOf(path);
        const bool still = sameStamp(after, stamp);
        stamp = std::move(after);
        if (still) return true;
    }
}

}  // namespace

// Each /D overwrites the one before, in either letter case, so an invalid last one also cancels a
// valid earlier one.
std::optional<StatusLevel> askedDisplayLevel(const std::vector<std::string>& switches) {
    std::optional<StatusLevel> asked;
    for (const std::string& sw : switches) {
        const std::string upper = upperAscii(sw);
        if (upper.starts_with("/D"))
            asked = levelNumbered(readNumber(std::string_view(upper).substr(2)));
    }
    return asked;
}

// Unlike anyLine, this keeps each line's '\n' in the slice, so the lines shown are passed on
// unchanged and removing line.size() characters always moves forward.
std::string linesShownAt(std::string_view output, StatusLevel level) {
    std::string shown;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line =
            output.substr(0, end == std::string_view::npos ? output.size() : end + 1);
        const std::optional<StatusLevel> of = levelOfLine(line);
        if (!of || *of >= level) shown += line;
        output.remove_prefix(line.size());
    }
    return shown;
}

// The exit code is weighed first and the texts only divide codes 0 and 4. Each text is matched at
// its start and its end, because the part between them varies. These strings must follow the
// converter's wording: if it changes, a skipped call counts as Converted and a locked file is no
// longer retried.
RunOutcome outcomeOf(int exitCode, std::string_view output) {
    if (exitCode == 0) {
        const bool skipped = anyLine(output, [](std::string_view line) {
            return line.starts_with("? Last call on line ") &&
                   line.ends_with(" already in history, skipped");
        });
        return skipped ? RunOutcome::AlreadyInHistory : RunOutcome::Converted;
    }
    if (exitCode != 4) return RunOutcome::Failed;
    // Tested before the lock, so output holding both messages counts as NoCallYet.
    if (anyLine(output, [](std::string_view line) {
            return line.starts_with("? Could not find any call of line ") &&
                   line.ends_with(" in lastcall data file");
        })) {
        return RunOutcome::NoCallYet;
    }
    if (anyLine(output, [](std::string_view line) {
            return line.starts_with("? ") && line.ends_with("it's locked");
        })) {
        return RunOutcome::Locked;
    }
    return RunOutcome::Failed;
}

PassesEnd runPasses(const Node& node) {
    PassesEnd passes;
    // Keyed by line: a line that fails in several passes keeps its latest nonzero code here, while
    // `worst` keeps the highest.
    std::map<int, int> failed;
    for (int pass = 1;; ++pass) {
        std::optional<FileStamp> before;
        if (node.lastcall && !waitUntilStill(*node.lastcall, node.settings.settle.value, before)) {
            break;
        }
        Idle idle;
        bool converted = false;
        for (const int line : node.settings.lines) {
            const LineEnd end = convertLine(node, pass, line);
            if (end.outcome == RunOutcome::AlreadyInHistory) idle.alreadyIn.push_back(line);
            if (end.outcome == RunOutcome::NoCallYet) idle.noCall.push_back(line);
            if (end.outcome == RunOutcome::Converted) converted = true;
            passes.cut = passes.cut || end.cut;
            if (end.code != 0) {
                failed[line] = end.code;
                passes.worst = std::max(passes.worst, end.code);
            }
            if (stopRequested()) break;
        }
        idle.report(pass);
        // The page is rewritten at most once per pass, after all its lines, and only if one of
        // them was converted. A failed rewrite counts as code 5.
        if (converted && node.settings.web && !rewritePage(node)) {
            passes.worst = std::max(passes.worst, 5);
        }
        if (!node.lastcall || stopRequested()) break;
        passes.lastSeen = stampOf(*node.lastcall);
        // A difference from the stamp taken before the pass means that a call may have come in
        // after its line was done, so all lines run again. Those without a new call then come back
        // as AlreadyInHistory.
        if (sameStamp(passes.lastSeen, before)) break;
        say(*node.lastcall + " changed during pass " + std::to_string(pass) + ", once more");
    }
    if (!failed.empty()) {
        std::string summary = "failed lines:";
        // Goes by the settings rather than the map, so the summary keeps the node file's order of
        // lines.
        for (const int line : node.settings.lines) {
            if (auto found = failed.find(line); found != failed.end()) {
                summary.append(" ").append(std::to_string(line));
                summary.append(" (exit code ").append(std::to_string(found->second)).append(")");
            }
        }
        say(summary);
    }
    return passes;
}

int convertNode(const std::string& fileName) {
    std::optional<Node> node = loadNode(fileName);
    if (!node) return 5;
    // One run of a node at a time: a run by hand beside the service's would
    // add a call twice.
    if (!lockNodeFile(node->file.fd)) {
        complain("cannot lock the node file " + fileName);
        closeNodeFile(node->file.fd);
        return 5;
    }
    // From loadNode's success on, each way out closes the node file's descriptor.
    if (!enterNode(*node)) {
        closeNodeFile(node->file.fd);
        return 5;
    }
    if (!node->lastcall)
        say("the lastcall file is not known (CONCORD and its drive), one pass only");
    int code = runPasses(*node).worst;
    if (stopRequested()) {
        say("stopped by a signal");
        // A stop counts as at least 5: a worst code of 4 becomes 5, a 7 stays 7.
        code = std::max(code, 5);
    }
    closeNodeFile(node->file.fd);
    return code;
}

}  // namespace node
