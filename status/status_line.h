#pragma once
// Status lines: the one way the program tells its user anything. The first
// character is the level prefix: "!" error, "?" warning, "+" information, "-" detail.

#include <string_view>

#include "status/status_level.h"

struct StatusContext;

// Polls the abort key, shows the line if the display level lets it through and
// logs it if the log level does. May end the run (abort key, log failure).
void STDOUT(StatusContext& context, std::string_view line);
// Ends the run when the abort key (Ctrl-C, Alt-C) is waiting.
void CHECKABORT(StatusContext& context);
// Ends the run after "! Ctrl-Break detected, aborting...".
[[noreturn]] void ABORT(StatusContext& context);

// Whether a line with this first character passes the level on screen.
bool passesDisplayLevel(std::string_view line, StatusLevel level);
// Whether it goes to the log at this level (lines without a prefix never do).
bool passesLogLevel(std::string_view line, StatusLevel level);
