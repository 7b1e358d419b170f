#pragma once
// The node file read as data, as systemd reads an EnvironmentFile=: nothing
// in it is run or expanded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace node {

struct Assignment {
    std::string name;
    std::string value;
};

struct EnvironmentFile {
    // In the order of first appearance; a later assignment of a name
    // replaces the value of the earlier one.
    std::vector<Assignment> assignments;
    // Names that are no variable names (systemd drops them too), each with
    // the number of the line where its assignment ended.
    std::vector<std::pair<int, std::string>> ignored;
    // The line of the first name or value that is not UTF-8, which makes
    // systemd refuse the whole file.
    std::optional<int> notUtf8Line;
};

EnvironmentFile parseEnvironmentFile(std::string_view bytes);

bool isVariableName(std::string_view name);
bool isUtf8(std::string_view text);

// The value of `name`, absent when the file does not set it.
const std::string* valueOf(const EnvironmentFile& file, std::string_view name);

}  // namespace node
