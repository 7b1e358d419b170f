#pragma once
// The banner above the status window and the help window.

#include <array>
#include <string>
#include <string_view>

struct Run;

inline constexpr std::array<std::string_view, 18> kHelpLines = {
    "Usage: Relaydex [/C<Concord>] [/M<Mailer>] [/T<Task>] [/F<Log-Name>]",
    "                [/L<Log-Level>] [/D<Display-Level>] [/NOWAIT]",
    "                [/TYPE:MCM|IM|FD|ASC[:<MaxEntries>]] [/TEXT1:<Text>]",
    "                [/TEXT2:<Text>]",
    "",
    "       /C<Concord>:         Path to Concord's system path",
    "       /M<Mailer>:          Path to your mailer's system path/export file",
    "       /T<Task>:            Task number",
    "       /F<Log-Name>:        Name of logfile",
    "       /L<Log-Level>:       0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None",
    "       /D<Display-Level>:   0=Full, 1=Infos, 2=Warnings, 3=Errors, 4=None",
    "       /NOWAIT:             Relaydex will not wait after completion",
    "       /TYPE:MCM|IM|FD|ASC: Type of your mailer; default is Auto-Detect",
    "             MaxEntries:    Max number of entries in ASCII lastcaller file",
    "       /SHH:                Always enter call to history of mailer-line 1",
    "       /TEXT1:<Text>:       Use this text as lastcaller text [SysOp]",
    "       /TEXT2:<Text>:       Use this text as lastcaller text [Location]",
    "",
};

// The four banner rows, 80 characters each, in code page 437.
std::array<std::string, 4> bannerRows();

// Clears the screen and writes the banner on rows 0 to 3.
void IDENTIFY(Run& run);
// Shows the help text: a paged window on a terminal, plain lines otherwise.
void USAGE(Run& run);
