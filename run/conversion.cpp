#include "run/conversion.h"

#include <optional>
#include <string>

#include "bbsdata/info_file.h"
#include "bbsdata/lastcall.h"
#include "bbsdata/userbase.h"
#include "codecs/text.h"
#include "mailer/writers.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "run/run.h"
#include "status/status_line.h"

namespace {

// Runs of the BBS's lines take turns from the check of the info file to its
// commit, so that two runs of one line cannot both add the call. False after
// reporting that the turn cannot be had.
bool takeTurn(Run& run, platform::OpenFile& turn, const std::string& infoName) {
    turn.handle = platform::openDirectory(run.names, run.settings.concordPath);
    if (turn.handle >= 0 && !platform::lockHandle(run.io, turn.handle)) {
        STDOUT(run, "? Unable to open infofile " + infoName + ", it's locked");
        return false;
    }
    return true;
}

// The caller is looked up, the info file written beside its name, and the
// entry added; the info file takes its name the moment the entry is on disk,
// with no status line between. Its directory (`turn`) is synced then: a power
// cut must not leave the entry without the name that records it.
bool addCall(Run& run, WriterTarget target, const std::string& infoName,
             const platform::OpenFile& turn) {
    const std::string rawRecord = run.caller.rawRecord.value_or("");
    if (!USERLOOKUP(run, run.settings.concordPath, run.caller)) return false;
    PendingInfoFile info;
    if (!prepareInfoFile(run, infoName, rawRecord, info)) return false;
    bool committed = false;
    target.afterEntry = [&info, &committed, &turn] {
        committed = info.commit();
        if (committed && turn.handle >= 0) platform::syncFile(turn.handle);
    };
    if (!writeToMailer(run, run.settings.mailerType, run.caller, target, false)) return false;
    return reportInfoFile(run, infoName, rawRecord, committed);
}

}  // namespace

WriterTarget writerTargetOf(const Run& run, const std::string& historyFile, int line,
                            const std::string& mailerLastcallFile, int fdTask) {
    WriterTarget target;
    target.historyFile = historyFile;
    target.lastcallerFile = mailerLastcallFile;
    target.line = line;
    target.task = fdTask;
    target.headerBytes = run.historyHeaderBytes;
    target.maxEntries = run.settings.asciiMaxEntries;
    return target;
}

bool CONC2MAILE(Run& run, const std::string& lastcallFile, const std::string& historyFile, int line,
                const std::string& mailerLastcallFile, int fdTask) {
    std::optional<CallerRecord> call = readLastCall(run, lastcallFile, line);
    if (!call) return false;
    run.caller = *call;
    reportCall(run, run.caller);

    const std::string infoName = infoFileName(run.settings.concordPath, line);
    platform::OpenFile turn;
    if (!takeTurn(run, turn, infoName)) return false;
    if (textEquals(readInfoFile(run, infoName), run.caller.rawRecord.value_or(""))) {
        STDOUT(run, "? Last call on line " + numberText(line, 3) + " already in history, skipped");
        return true;
    }
    return addCall(run, writerTargetOf(run, historyFile, line, mailerLastcallFile, fdTask),
                   infoName, turn);
}
