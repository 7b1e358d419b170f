// A power cut as the strongest kill: at any moment of a run, the data written
// to a file since its last sync and the names changed in a directory since
// that directory's last sync may each be lost. The run of every writer is
// traced, replayed on a model of files and names, and every state a cut
// could leave is laid out on the node; one more run must then leave the call
// in the history exactly once.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/node_runner.h"
#include "e2e/writer_scenarios.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace writers;

// strace -xx writes every byte of a string as \xHH.
std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 3 < text.size() + 1 && text[at + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(at + 2, 2)), nullptr, 16));
            at += 3;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

// One traced system call that changes files or names.
struct Call {
    std::string name;
    int fd = -1;
    std::vector<std::string> strings;  // the quoted arguments, unescaped
    std::string flags;                 // of an open
    long long number = 0;              // lseek's and ftruncate's offset
    long long result = 0;
    std::string line;
};

std::optional<Call> callOf(const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t equals = line.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos) return std::nullopt;
    Call call;
    call.name = line.substr(0, open);
    call.line = line.substr(0, 160);
    const std::string result = line.substr(equals + 4);
    if (result.empty() || result[0] == '-' || result[0] == '?') return std::nullopt;
    call.result = std::atoll(result.c_str());
    const std::string args = line.substr(open + 1, equals - open - 1);
    if (std::isdigit(static_cast<unsigned char>(args[0]))) call.fd = std::atoi(args.c_str());
    for (std::size_t at = args.find('"'); at != std::string::npos;) {
        const std::size_t end = args.find('"', at + 1);
        call.strings.push_back(unescaped(std::string_view(args).substr(at + 1, end - at - 1)));
        at = args.find('"', end + 1);
    }
    if (call.name == "openat") call.flags = args.substr(args.rfind("\", ") + 3);
    if (call.name == "lseek" || call.name == "ftruncate") {
        const std::size_t comma = args.find(">, ");
        call.number = std::atoll(args.c_str() + comma + 3);
    }
    return call;
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// Files and names as the run changed them, and as far as they were synced.
struct Model {
    struct Inode {
        std::string data;
        std::string synced;
    };
    struct Handle {
        std::size_t inode = 0;
        bool append = false;
        std::uint64_t position = 0;
        std::optional<std::string> directory;
    };
    std::vector<Inode> inodes;
    std::map<std::string, std::size_t> names;
    std::map<std::string, std::size_t> syncedNames;
    std::map<int, Handle> handles;
    std::string root;

    explicit Model(const std::string& nodeRoot) : root(nodeRoot) {
        for (const auto& [relativePath, bytes] : snapshotOf(root)) {
            inodes.push_back({bytes, bytes});
            names[root + "/" + relativePath] = inodes.size() - 1;
        }
        syncedNames = names;
    }
    bool inNode(const std::string& path) const {
        return path.starts_with(root + "/") || path == root;
    }

    void write(Handle& handle, const std::string& bytes) {
        std::string& data = inodes[handle.inode].data;
        if (handle.append) handle.position = data.size();
        if (data.size() < handle.position + bytes.size())
            data.resize(handle.position + bytes.size());
        data.replace(handle.position, bytes.size(), bytes);
        handle.position += bytes.size();
    }

    void apply(const Call& call) {
        const auto handle = handles.find(call.fd);
        const bool known = handle != handles.end();
        if (call.name == "openat") {
            std::string path = call.strings.at(0);
            if (!path.starts_with("/")) path = root + "/" + path;
            if (!inNode(path)) return;
            Handle made;
            if (call.flags.find("O_DIRECTORY") != std::string::npos) {
                made.directory = path;
            } else {
                auto named = names.find(path);
                if (named == names.end()) {
                    inodes.push_back({});
                    named = names.emplace(path, inodes.size() - 1).first;
                }
                made.inode = named->second;
                made.append = call.flags.find("O_APPEND") != std::string::npos;
                if (call.flags.find("O_TRUNC") != std::string::npos)
                    inodes[made.inode].data.clear();
            }
            handles[static_cast<int>(call.result)] = made;
        } else if (call.name == "close") {
            handles.erase(call.fd);
        } else if (call.name == "write" && known && !handle->second.directory) {
            write(handle->second,
                  call.strings.at(0).substr(0, static_cast<std::size_t>(call.result)));
        } else if (call.name == "writev" && known) {
            std::string bytes;
            for (const std::string& part : call.strings) bytes += part;
            write(handle->second, bytes.substr(0, static_cast<std::size_t>(call.result)));
        } else if (call.name == "lseek" && known) {
            handle->second.position = static_cast<std::uint64_t>(call.result);
        } else if (call.name == "ftruncate" && known) {
            inodes[handle->second.inode].data.resize(static_cast<std::size_t>(call.number));
        } else if (call.name == "fsync" && known) {
            if (handle->second.directory) {
                syncDirectory(*handle->second.directory);
            } else {
                inodes[handle->second.inode].synced = inodes[handle->second.inode].data;
            }
        } else if (call.name == "link" && inNode(call.strings.at(1))) {
            names[call.strings.at(1)] = names.at(call.strings.at(0));
        } else if (call.name == "rename" && inNode(call.strings.at(1))) {
            names[call.strings.at(1)] = names.at(call.strings.at(0));
            names.erase(call.strings.at(0));
        } else if (call.name == "unlink" && inNode(call.strings.at(0))) {
            names.erase(call.strings.at(0));
        }
    }

    std::map<std::string, std::size_t> entriesOf(const std::map<std::string, std::size_t>& from,
                                                 const std::string& directory) const {
        std::map<std::string, std::size_t> entries;
        for (const auto& [path, inode] : from) {
            if (parentOf(path) == directory) entries[path] = inode;
        }
        return entries;
    }
    void syncDirectory(const std::string& directory) {
        for (auto it = syncedNames.begin(); it != syncedNames.end();) {
            it = parentOf(it->first) == directory ? syncedNames.erase(it) : std::next(it);
        }
        for (const auto& [path, inode] : entriesOf(names, directory)) syncedNames[path] = inode;
    }

    // Every state a power cut now could leave: for each file not synced since
    // its last write, its data kept or lost; for each directory not synced
    // since its last change, its names kept or lost.
    std::set<std::map<std::string, std::string>> statesOfACut() const {
        std::set<std::string> directories;
        for (const auto& [path, inode] : names) directories.insert(parentOf(path));
        for (const auto& [path, inode] : syncedNames) directories.insert(parentOf(path));
        std::vector<std::string> dirtyDirectories;
        for (const std::string& directory : directories) {
            if (entriesOf(names, directory) != entriesOf(syncedNames, directory)) {
                dirtyDirectories.push_back(directory);
            }
        }
        std::vector<std::size_t> dirtyInodes;
        for (std::size_t i = 0; i < inodes.size(); ++i) {
            if (inodes[i].data != inodes[i].synced) dirtyInodes.push_back(i);
        }
        const std::size_t choices = dirtyDirectories.size() + dirtyInodes.size();
        std::set<std::map<std::string, std::string>> states;
        for (std::uint64_t pick = 0; pick < (std::uint64_t{1} << choices); ++pick) {
            std::map<std::string, std::size_t> kept;
            for (const std::string& directory : directories) {
                bool lost = false;
                for (std::size_t d = 0; d < dirtyDirectories.size(); ++d) {
                    if (dirtyDirectories[d] == directory) lost = (pick >> d & 1) != 0;
                }
                for (const auto& entry : entriesOf(lost ? syncedNames : names, directory)) {
                    kept.insert(entry);
                }
            }
            std::map<std::string, std::string> files;
            for (const auto& [path, inode] : kept) {
                bool lost = false;
                for (std::size_t i = 0; i < dirtyInodes.size(); ++i) {
                    if (dirtyInodes[i] == inode) {
                        lost = (pick >> (dirtyDirectories.size() + i) & 1) != 0;
                    }
                }
                files[path] = lost ? inodes[inode].synced : inodes[inode].data;
            }
            states.insert(files);
        }
        return states;
    }
};

void layOut(const std::string& root, const std::map<std::string, std::string>& files) {
    std::vector<fs::path> present;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) present.push_back(entry.path());
    }
    for (const fs::path& path : present) fs::remove(path);
    for (const auto& [path, bytes] : files) writeBytes(path, bytes);
}

TEST(PowerCutE2E, AfterACutAtAnyMomentAndOneMoreRunTheCallIsThereExactlyOnce) {
    if (!fs::exists(kStrace)) GTEST_SKIP() << "no " << kStrace;
    for (const Writer& writer : allWriters()) {
        SCOPED_TRACE(writer.name);
        const FreshNode whole(writer);
        ASSERT_EQ(whole.run().exitCode, 0);
        const std::string expectedTarget = comparable(whole.target());
        const std::string expectedInfo = readBytesOf(whole.infoFile());

        const FreshNode node(writer);
        Model model(node.node.root);
        const std::string traceFile = node.dir.file("trace");
        const e2erun::Outcome traced = node.runTraced(
            {"-y", "-xx", "-s", "1000000", "-o", traceFile, "-e",
             "trace=openat,write,writev,lseek,ftruncate,fsync,link,rename,unlink,close"});
        ASSERT_EQ(traced.exitCode, 0) << e2erun::shown(traced);

        std::set<std::map<std::string, std::string>> states = model.statesOfACut();
        for (const std::string& line : e2erun::linesOf(readBytesOf(traceFile))) {
            const std::optional<Call> call = callOf(line);
            if (!call) continue;
            model.apply(*call);
            for (const auto& state : model.statesOfACut()) states.insert(state);
        }
        ASSERT_GT(states.size(), 2u);
        std::size_t wrong = 0;
        for (const auto& state : states) {
            layOut(node.node.root, state);
            const e2erun::Outcome next = node.run();
            const bool once = next.exitCode == 0 && comparable(node.target()) == expectedTarget &&
                              readBytesOf(node.infoFile()) == expectedInfo;
            if (!once && ++wrong <= 3) {
                std::string files;
                for (const auto& [path, bytes] : state) {
                    files += "  " + path.substr(node.node.root.size()) + " (" +
                             std::to_string(bytes.size()) + " bytes)\n";
                }
                ADD_FAILURE() << "after a cut leaving\n" << files << e2erun::shown(next);
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << states.size() << " states";
    }
}

}  // namespace
