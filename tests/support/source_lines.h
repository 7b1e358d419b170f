#pragma once
// Where a text stands in the project's sources, for tests that expect a line
// number the program reports (the error file's chain of routines).

#include <filesystem>
#include <fstream>
#include <string>

namespace support {

// The number of the first line of `sourceFile` (from the project's top
// folder) that holds `text`, 0 when none does.
inline int lineOf(const std::string& sourceFile, const std::string& text) {
    const std::filesystem::path root =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(root / sourceFile);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    return 0;
}

}  // namespace support
