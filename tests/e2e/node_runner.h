#pragma once
// Runs the built program as a BBS batch file would: plain mode (standard
// output a pipe), standard input empty, an environment of exactly the given
// variables, in a chosen directory. Also snapshots of a node's files.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_tree.h"

namespace e2erun {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

struct Outcome {
    int exitCode = -1;  // -1: did not exit by itself in time, or died by a signal
    Lines lines;        // standard output (UTF-8), one entry per line
    std::string errors;
};

struct Invocation {
    std::string program;
    std::vector<std::string> args;
    Env env;
    std::string directory;
};

Outcome runProgram(const Invocation& invocation);

// Text split at LF; a last line without one counts too.
Lines linesOf(const std::string& text);

bool hasLine(const Outcome& outcome, std::string_view line);
bool hasLineStarting(const Outcome& outcome, std::string_view start);
// The whole output, for failure messages.
std::string shown(const Outcome& outcome);

using ::changedFiles;
using ::Snapshot;
using ::snapshotOf;

// The little-endian number of `width` bytes at `offset`, as the node's files store it.
std::uint32_t numberAt(const std::string& bytes, std::size_t offset, std::size_t width);

// Code page 437 text as the program shows it on standard output.
std::string utf8(std::string_view cp437);

}  // namespace e2erun
