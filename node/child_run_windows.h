#pragma once
// The command line and the environment block of a program started on
// Windows, which it splits again by the rules of CommandLineToArgvW.

#include <string>
#include <string_view>
#include <vector>

namespace node::windows {

// One argument as the child's runtime reads it back unchanged.
std::wstring quotedArgument(std::wstring_view argument);
// The program's name in quotes (it cannot hold one), then the arguments.
std::wstring commandLineOf(std::wstring_view program, const std::vector<std::wstring>& args);
// The node's NAME=value assignments for a run, and this process's SystemRoot
// where they set none: a Windows program cannot do without it.
std::vector<std::wstring> runEnvironment(const std::vector<std::string>& node);
// NAME=value texts, each ended by a NUL, and one more NUL at the end.
std::wstring environmentBlockOf(const std::vector<std::wstring>& assignments);

}  // namespace node::windows
