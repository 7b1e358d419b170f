/*
 * Completes the run's settings from the environment, builds the file names from them and then has
 * one caller written to the mailer's files. The order matters: the mailer type has to be settled
 * before its path is looked up, and the task number, the type and the path before the names are
 * built. Steps that cannot go on report why and give false, and continueMain turns that into an
 * end with code 5. The conversion itself gives 0 or 4.
 */
#include "run/run_sequence.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "codecs/text.h"
#include "codecs/timestamps.h"
#include "mailer/mailer_config.h"
#include "mailer/mailer_kinds.h"
#include "mailer/writers.h"
#include "platform/dos_path_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/caller_record.h"
#include "run/conversion.h"
#include "run/run.h"
#include "run/termination.h"
#include "status/status_line.h"

namespace {

constexpr std::uint64_t kLowMemoryKilobytes = 150;

// A variable that holds only blanks is as good as unset.
std::optional<std::string> variable(Run& run, const std::string& name) {
    std::optional<std::string> value = run.env.get(name);
    if (!value || trimBlanks(*value).empty()) return std::nullopt;
    // Handed back with its blanks; the callers that keep a path trim it themselves.
    return value;
}

// Either text alone is enough. The caller is then made up from the texts, so no Concord path is
// needed.
bool userDefinedMode(const RunSettings& settings) {
    return settings.userText1.has_value() || settings.userText2.has_value();
}

// Gives false when the path is missing.
bool findConcordPath(Run& run) {
    RunSettings& settings = run.settings;
    bool found = true;
    if (settings.concordPath.empty() && !userDefinedMode(settings)) {
        if (std::optional<std::string> concord = variable(run, "CONCORD")) {
            settings.concordPath = trimBlanks(*concord);
        } else {
            STDOUT(run, "! CONCORD environment not set and path to lastcall file not specified.");
            STDOUT(run, "+ Set CONCORD to Concord's system directory, or give it with /C<path>");
            found = false;
        }
    }
    // Has to come before the upper-casing, which loses the case the path was given in.
    platform::rememberSpelling(run.names, settings.concordPath);
    settings.concordPath = PREPPATH(upperAscii(settings.concordPath));
    // Also set after a failure, from an empty path; continueMain ends the run before the name is
    // used.
    settings.lastcallFile = settings.concordPath + "LASTCALL.DAT";
    return found;
}

void findTaskNumber(Run& run) {
    RunSettings& settings = run.settings;
    // A number that is already set wins over TASK, and taskExplicit stays as it is.
    if (settings.taskNumber) return;
    std::optional<std::string> task = variable(run, "TASK");
    if (!task) {
        settings.taskNumber = 1;
        // An assumed 1 must not count as told, because buildFileNames may then use the mailer's
        // own first line instead.
        settings.taskExplicit = false;
        return;
    }
    // Compared before the conversion, so that an absurd value cannot overflow.
    const double whole = std::trunc(readNumber(*task));
    if (whole < 0 || whole > 255) {
        STDOUT(run, "? Invalid TASK environment: " + *task + ", assuming 1");
        settings.taskNumber = 1;
        return;
    }
    settings.taskNumber = static_cast<int>(whole);
    settings.taskExplicit = true;
}

// The first kind whose variable is set; the fallback when none is.
void detectMailer(Run& run) {
    for (const MailerKind& kind : kMailerKinds) {
        // A kind without a variable name matches without a look at the environment, so it ends the
        // search and rows after it are not reached. When several variables are set, the order of
        // the table decides.
        if (kind.variable.empty() || variable(run, std::string(kind.variable))) {
            run.settings.mailerType = kind.type;
            STDOUT(run, std::string(kind.detectedLine));
            return;
        }
    }
}

// A kind without a variable gives its default path. An unknown type and an unset variable both
// give an empty string, which findMailerPath reports as no path.
std::string mailerVariableOf(Run& run, MailerType mailerType) {
    const std::optional<MailerKind> kind = mailerKindOf(mailerType);
    if (!kind) return {};
    if (kind->variable.empty()) return std::string(kind->defaultPath);
    return variable(run, std::string(kind->variable)).value_or("");
}

// Gives false when no path can be found.
bool findMailerPath(Run& run) {
    RunSettings& settings = run.settings;
    bool found = true;
    if (settings.mailerPath.empty()) {
        const std::string path = mailerVariableOf(run, settings.mailerType);
        if (path.empty()) {
            STDOUT(run, "! Unable to get path to mailer, no environment set");
            found = false;
        } else {
            settings.mailerPath = trimBlanks(path);
        }
    }
    platform::rememberSpelling(run.names, settings.mailerPath);
    settings.mailerPath = PREPPATH(upperAscii(settings.mailerPath));
    return found;
}

// The system directory of a configuration found; its header bytes are kept
// for a new history.
std::optional<std::string> systemDirOf(Run& run, const std::optional<FoundConfig>& config) {
    if (!config) return std::nullopt;
    run.historyHeaderBytes = config->headerBytes;
    return config->systemDir;
}

// Gives false when the mailer's configuration cannot be used.
bool buildFileNames(Run& run) {
    RunSettings& settings = run.settings;
    const std::optional<MailerKind> kind = mailerKindOf(settings.mailerType);
    // A type without a kind is no failure here: the file names stay as they are.
    if (!kind) return true;
    if (kind->pathIsFile) {
        // The export file's name came through PREPPATH, which appended the backslash.
        if (!settings.mailerPath.empty() && settings.mailerPath.back() == '\\') {
            settings.historyFile = settings.mailerPath.substr(0, settings.mailerPath.size() - 1);
        }
        return true;
    }
    const int task = settings.taskNumber.value_or(1);
    const int line = kind->lineOneUnlessTold && !settings.taskExplicit ? kind->lineOne : task;
    if (kind->taskInEntries) settings.fdTask = line;
    if (kind->readConfig) {
        std::optional<std::string> sys =
            systemDirOf(run, kind->readConfig(run, settings.mailerPath));
        if (!sys) return false;
        // The directory named in the configuration replaces the path that led to it, so this has
        // to happen before the names below are put together.
        settings.mailerPath = *sys;
    }
    // True for the kind's own first line, or for any line when lineOneHistory asks for it. Both
    // names below get the same answer, so the two files belong to the same line.
    const bool lineOne = line == kind->lineOne || settings.lineOneHistory;
    settings.historyFile = settings.mailerPath + lineFileName(kind->history, line, lineOne);
    if (!kind->lastcaller.lineOne.empty()) {
        settings.mailerLastcallFile =
            settings.mailerPath + lineFileName(kind->lastcaller, line, lineOne);
    }
    return true;
}

// Builds a whole caller record from the two user texts and a single reading of the clock, so that
// login and logout carry the same time.
void fillUserDefinedCaller(Run& run) {
    const RunSettings& settings = run.settings;
    const platform::LocalTime now = run.clock.now();
    const auto seconds = static_cast<std::uint32_t>(std::floor(now.secondsOfDay));
    const std::optional<std::uint32_t> stamp =
        PACKUNIX(Date{now.year, now.month, now.day}, seconds);

    CallerRecord& caller = run.caller;
    // Cleared first, so that fields not set below hold their defaults and nothing from earlier
    // use.
    caller = CallerRecord{};
    caller.userName = settings.userText1.value_or("");
    caller.bps = 0;
    caller.line = settings.taskNumber.value_or(1);
    caller.loginTime = stamp;
    caller.logoutTime = stamp;
    caller.callFlags = 0;
    caller.city = settings.userText2.value_or("");
    caller.securityLevel = 0;
    caller.downloadCount = 0;
    caller.downloadKilobytes = 0;
    caller.age = 0;
}

}  // namespace

void reportBaseMemory(Run& run, std::uint64_t kilobytes) {
    STDOUT(run, "+ Available base memory: " + std::to_string(kilobytes) + "k");
    // Exactly 150 passes without the warning; 149 shows it.
    if (kilobytes < kLowMemoryKilobytes) {
        STDOUT(run, "? Quite low on base memory, should be more than 150k");
    }
}

int continueMain(Run& run) {
    // Runs before the first use of the environment, so that whatever a test puts in its place
    // holds for every step below.
    if (run.atStart) run.atStart(run);
    RunSettings& settings = run.settings;
    reportBaseMemory(run, platform::freeMemoryKilobytes());

    // Only noted for now: the mailer path is still looked for, so that one run reports both paths
    // when both are missing.
    bool failed = !findConcordPath(run);
    findTaskNumber(run);
    if (settings.mailerType == MailerType::Unknown) detectMailer(run);
    if (!findMailerPath(run)) failed = true;
    // EXIT throws, so the steps below can count on both paths having been found.
    if (failed) EXIT(run, 5, true);

    if (!buildFileNames(run)) EXIT(run, 5, true);

    const int task = settings.taskNumber.value_or(1);
    bool written = false;
    if (!userDefinedMode(settings)) {
        written = CONC2MAILE(run, settings.lastcallFile, settings.historyFile, task,
                             settings.mailerLastcallFile, settings.fdTask);
    } else {
        STDOUT(run, "+ Running in user-defined mode");
        fillUserDefinedCaller(run);
        written = writeToMailer(run, settings.mailerType, run.caller,
                                writerTargetOf(run, settings.historyFile, task,
                                               settings.mailerLastcallFile, settings.fdTask),
                                true);
    }
    // A 4 lies in the range for which closingSteps shows the failure line.
    return written ? 0 : 4;
}
