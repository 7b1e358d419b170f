// relaydex-demo-node [--drive=X] [--force] DIR: writes a sample BBS node into DIR.

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/demo_node.h"

namespace {

// Turns the command line into a target directory and options, has demo::writeDemoNode build the
// node there, then prints a listing of the files and the environment variables for a run. The
// arguments are judged in full before the disk is looked at, and the check for an empty directory
// comes before the write, so exit codes 2 and 3 leave the directory as it was. Exceptions from the
// writing step end in exit code 1.
constexpr int kExitOk = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotEmpty = 3;

constexpr const char* kUsage =
    "Usage: relaydex-demo-node [--drive=X] [--force] DIR\n"
    "       relaydex-demo-node --help | --version\n"
    "Writes a sample BBS node into DIR: the BBS system directory and the files of\n"
    "every mailer type. With --drive=X the mailer configurations name their system\n"
    "directories on drive X:, which RELAYDEX_DRIVE_X=DIR maps to the node.\n"
    "DIR must be missing or empty: the node's files replace a BBS's own.\n"
    "--force writes into a directory that holds files all the same.\n"
    "Exit codes: 0 written, 1 a file could not be written, 2 bad arguments,\n"
    "3 DIR is not empty (nothing written).\n";

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

constexpr std::size_t kListingWidth = 79;

// `text` with every "ROOT/" taken out: the listing names the node's files
// relative to the directory it starts with.
std::string withoutRoot(std::string text, const std::string& root) {
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    // A root such as "/" already ends in the separator; a second one would keep the prefix from
    // ever matching.
    const std::string prefix = root.ends_with(separator) ? root : root + separator;
    // The search resumes at the same offset because the erase moves the following text there. The
    // prefix holds at least the separator; an empty one would match forever.
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        text.erase(at, prefix.size());
    }
    return text;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int main(int argc, char** argv) {
    demo::Options options;
    std::string directory;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Only valid as the sole argument: next to others, --help falls through to the usage
        // error.
        if (argument == "--help" && argc == 2) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (argument == "--version" && argc == 2) {
            std::printf("relaydex-demo-node %s\n", RELAYDEX_VERSION);
            return kExitOk;
        } else if (argument.starts_with("--drive=") && argument.size() == 9 &&
                   isLetter(argument[8])) {
            // Clearing bit 0x20 makes an ASCII letter upper case: 'n' (0x6E) becomes 'N' (0x4E),
            // and 'N' stays. This holds for letters only, hence the isLetter test.
            options.drive = static_cast<char>(argument[8] & ~0x20);
        } else if (argument == "--force") {
            force = true;
        } else if (!argument.starts_with("-") && directory.empty()) {
            directory = argument;
        } else {
            return usage();
        }
    }
    // Also catches an empty argument, which leaves the directory unset.
    if (directory.empty()) return usage();

    // A BBS's own files would be replaced without a word.
    if (std::error_code error; std::filesystem::is_directory(directory, error)) {
        const bool empty = std::filesystem::is_empty(directory, error);
        // Tested before the result is used: on failure is_empty returns false, which would pass
        // for a directory with files. --force does not override this.
        if (error) {
            std::fprintf(stderr, "relaydex-demo-node: cannot read %s: %s\n", directory.c_str(),
                         error.message().c_str());
            return kExitNotWritten;
        }
        if (!empty && !force) {
            std::fprintf(stderr,
                         "relaydex-demo-node: %s is not empty; nothing written (--force writes "
                         "the demo node into it all the same)\n",
                         directory.c_str());
            return kExitNotEmpty;
        }
    }

    try {
        const demo::Node node = demo::writeDemoNode(directory, options);
        std::printf("Demo node written to %s:\n", node.root.c_str());
        for (const demo::WrittenFile& file : node.files) {
            const std::string holds = withoutRoot(file.holds, node.root);
            char head[128];
            // Short paths give a head of 2 + 29 + 1 + 6 + 6 = 44 columns, so with the gap of 2 a
            // description of up to 33 characters stays on the line. snprintf cuts a very long path
            // to fit the buffer.
            std::snprintf(head, sizeof head, "  %-29s %6llu bytes",
                          withoutRoot(file.path, node.root).c_str(),
                          static_cast<unsigned long long>(file.size));
            // A line of at most 79 columns; a long description goes below.
            const char* gap =
                std::strlen(head) + 2 + holds.size() <= kListingWidth ? "  " : "\n      ";
            std::printf("%s%s%s\n", head, gap, holds.c_str());
        }
        std::printf("\nEnvironment for a run on line 1 (set one mailer variable or none):\n");
        std::printf("  CONCORD=%s\n  TASK=1\n", node.concordDir.c_str());
        std::printf("  MCM=%s\n  IM=%s\n  FD=%s\n", node.mcmailDir.c_str(),
                    node.intermailDir.c_str(), node.frontdoorDir.c_str());
        if (options.drive)
            std::printf("  RELAYDEX_DRIVE_%c=%s\n", *options.drive, node.root.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relaydex-demo-node: %s\n", error.what());
        return kExitNotWritten;
    }
    return kExitOk;
}
