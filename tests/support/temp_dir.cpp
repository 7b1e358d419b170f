/*
 * Gives a test a directory of its own and helpers that move bytes in and out unchanged. The
 * constructor leaves a usable path or throws. Names held through putUnopenable are released before
 * a write or the removal, because on Windows the open handle would block both.
 */
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/system_files.h"

// mkdtemp's way on every system: a fresh random name made by one mkdir, so no
// two tests (also of two programs at once) share a directory, readable by the
// owner alone.
TempDir::TempDir() {
    thread_local std::mt19937_64 names(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = "relaydex-test-";
        // The last array element is the ending zero byte, so 36 letters remain, about 2.2 billion
        // names of six.
        for (int i = 0; i < 6; ++i) name += letters[names() % (sizeof letters - 1)];
        std::error_code error;
        // A name already taken by a directory gives false with no error, and the loop draws
        // another; a real error ends it below.
        if (std::filesystem::create_directory(base / name, error)) {
            path = base / name;
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            return;
        }
        if (error) throw std::runtime_error("cannot make a directory in " + base.string());
    }
    throw std::runtime_error("no free temporary directory name in " + base.string());
}

TempDir::~TempDir() {
    releaseUnopenable(path.string());
    std::error_code ignored;
    // Rights are added back in case a test took them away, without which the removal could not
    // list the directory. The error_code forms keep file errors from being thrown out of the
    // destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(std::string_view name) const {
    return (path / name).string();
}

std::string TempDir::prefix() const {
    return path.string() + static_cast<char>(std::filesystem::path::preferred_separator);
}

void writeBytes(const std::string& nativePath, std::string_view bytes) {
    releaseUnopenable(nativePath);
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + nativePath);
}

std::string readBytesOf(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + nativePath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& nativePath) {
    return std::filesystem::exists(nativePath);
}
