#pragma once
// What a node file says, checked: the lines, the switches and the places the
// runs need, and the environment that every run gets (nothing else).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/environment_file.h"

namespace node {

// A number of seconds as the node file gives it, and as it is reported.
struct Seconds {
    double value = 0;
    std::string text;
};

struct WebPage {
    std::string page;  // a host path
    int calls = 20;
    std::optional<std::string> title;
    // Names as the converter takes them (DOS or host form).
    std::vector<std::string> histories;
};

struct NodeSettings {
    std::vector<int> lines;
    std::vector<std::string> switches;
    // NAME=value, every assignment of the node file.
    std::vector<std::string> environment;
    std::vector<Assignment> drives;  // the RELAYDEX_DRIVE_x among them
    // The system directory as the converter takes it: the last /C, else CONCORD.
    std::string concord;
    std::optional<std::string> workdir;
    std::optional<std::string> program;
    std::optional<std::string> historyProgram;
    Seconds settle{1, "1"};
    Seconds timeout{60, "60"};
    Seconds retryDelay{2, "2"};
    std::optional<WebPage> web;
    // Directories the converter finds as written (CONCORD, the mailer's).
    std::vector<std::string> spellings;
};

// How many times a line whose run found a file locked is run again.
inline constexpr int kLockedRetries = 3;

// The settings, or absent with `error` saying what is wrong; `fileName` names
// the node file in the messages.
std::optional<NodeSettings> readNodeSettings(const EnvironmentFile& file,
                                             const std::string& fileName, std::string& error);

// The last call file the converter reads, in its DOS form; empty without a
// system directory.
std::string lastcallName(const NodeSettings& settings);

std::vector<std::string> splitBlanks(std::string_view text);

}  // namespace node
