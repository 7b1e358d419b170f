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
// commit, so that two runs of one line cannot both add the call. The lock is
// the BBS directory's; where the directory cannot carry one (it may not be
// read, or its file system has no locks), a lock file of this host stands
// for it. The directory's handle, where it could be opened, also syncs it.
struct Turn {
    platform::OpenFile directory;
    platform::OpenFile hostLock;
};

void reportLocked(Run& run, const std::string& infoName) {
    STDOUT(run, "? Unable to open infofile " + infoName + ", it's locked");
}

// False after reporting that the turn cannot be had.
bool takeTurn(Run& run, Turn& turn, const std::string& infoName) {
    const std::string& concordPath = run.settings.concordPath;
    turn.directory.handle = platform::openDirectory(run.names, concordPath);
    if (turn.directory.isOpen()) {
        const platform::LockResult locked = platform::lockFor(run.io, turn.directory.handle);
        if (locked == platform::LockResult::Locked) return true;
        if (locked == platform::LockResult::Held) {
            reportLocked(run, infoName);
            return false;
        }
        STDOUT(run, "- No file locks in " + concordPath +
                        ", runs take turns by a lock file of this host");
    } else {
        STDOUT(run, "- Directory " + concordPath +
                        " cannot be read, runs take turns by a lock file of this host");
    }
    turn.hostLock.handle = platform::openHostLock(run.names, concordPath, "turn");
    const platform::LockResult locked = turn.hostLock.isOpen()
                                            ? platform::lockFor(run.io, turn.hostLock.handle)
                                            : platform::LockResult::Unsupported;
    if (locked == platform::LockResult::Locked) return true;
    if (locked == platform::LockResult::Held) {
        reportLocked(run, infoName);
    } else {
        STDOUT(run, "? Unable to lock " + concordPath + " for the run's turn, no file locks");
    }
    return false;
}

// The caller is looked up, the info file written beside its name, and the
// entry added; the info file takes its name the moment the entry is on disk,
// with no status line between, and its directory is synced with it: a power
// cut must not leave the entry without the name that records it.
// `infoLookup`: the look at the info file's name in this turn.
bool addCall(Run& run, WriterTarget target, const std::string& infoName,
             const platform::NameLookup& infoLookup, const Turn& turn) {
    const std::string rawRecord = run.caller.rawRecord.value_or("");
    if (!USERLOOKUP(run, run.settings.concordPath, run.caller)) return false;
    PendingInfoFile info;
    if (!prepareInfoFile(run, infoName, rawRecord, info, &infoLookup)) return false;
    platform::ReplaceResult committed = platform::ReplaceResult::Failed;
    const platform::NativeHandle directory = turn.directory.handle;
    target.afterEntry = [&info, &committed, directory] { committed = info.commit(directory); };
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
    Turn turn;
    if (!takeTurn(run, turn, infoName)) return false;
    platform::NameLookup infoLookup;
    if (textEquals(readInfoFile(run, infoName, &infoLookup), run.caller.rawRecord.value_or(""))) {
        STDOUT(run, "? Last call on line " + numberText(line, 3) + " already in history, skipped");
        return true;
    }
    return addCall(run, writerTargetOf(run, historyFile, line, mailerLastcallFile, fdTask),
                   infoName, infoLookup, turn);
}
