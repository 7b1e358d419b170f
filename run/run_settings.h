/*
 * Plain data that the steps of a run share: RunSettings starts with defaults and is filled in as
 * task, mailer and file names are found, while ProcessState keeps the start time and cursor that
 * the closing steps need again.
 */
#pragma once
// The settings of one run and the process state set at start-up.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/timestamps.h"
#include "mailer/writer_target.h"
#include "status/program_identity.h"

inline constexpr int kMaxArguments = 11;

struct RunSettings {
    std::array<std::optional<std::string>, kMaxArguments> cmdArgs{};
    std::string concordPath;
    std::string lastcallFile;
    std::string mailerPath;
    std::string historyFile;
    std::string mailerLastcallFile;
    // Empty until given or found; readers fall back to 1.
    std::optional<int> taskNumber;
    // False while task 1 is merely assumed.
    bool taskExplicit = false;
    int fdTask = 0;
    MailerType mailerType = MailerType::Unknown;
    bool noWait = false;
    bool lineOneHistory = false;
    int asciiMaxEntries = 25;
    std::optional<std::string> userText1;
    std::optional<std::string> userText2;
};

struct ProcessState {
    double STARTTIME = 0;  // seconds since midnight
    double startMonotonic = 0;
    int savedCursor = 1;
    bool savedCursorVisible = true;
    std::string programDir;
    int osMajor = 0;
    int osMinor = 0;
    std::string osName = "Unknown";
};
