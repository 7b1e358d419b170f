#pragma once
// A fresh temporary directory per test, removed afterwards, and byte-exact
// file helpers.

#include <filesystem>
#include <string>
#include <string_view>

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Native path of `name` inside the directory.
    std::string file(std::string_view name) const;
    // The directory in the program's path form, ending in a separator.
    std::string prefix() const;

    std::filesystem::path path;
};

void writeBytes(const std::string& nativePath, std::string_view bytes);
std::string readBytesOf(const std::string& nativePath);
bool exists(const std::string& nativePath);
