// The user-base scan against a plain read of the same index: `cat` to
// /dev/null as a process, and a bare read in the scan's piece size. The key
// sits in the last entry, so every entry is compared and every fiftieth one
// redraws the progress window.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "bbsdata/userbase.h"
#include "platform/files.h"
#include "run/run.h"
#include "status/progress.h"
#include "status/windows.h"

extern char** environ;

namespace {

constexpr int kRecordSize = 400;
// "Abc" folds to "ABC", whose key 5C7CFCB7 is stored least significant byte first.
constexpr char kAbcKey[] = "\xB7\xFC\x7C\x5C";

std::string littleEndian(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A Concord directory with an index of `entries` entries, Abc in the last one,
// and a sparse user data file that holds only Abc's record.
struct Node {
    std::filesystem::path dir;

    explicit Node(std::int64_t entries) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "relaydex-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;

        std::ofstream index(dir / "USERINFO.IDX", std::ios::binary);
        const std::string other = "\x11\x11\x11\x11\xEE\xEE\xEE\xEE";
        std::string chunk;
        for (int i = 0; i < 8192; ++i) chunk += other;
        std::int64_t left = entries - 1;
        while (left > 0) {
            const std::int64_t now = left < 8192 ? left : 8192;
            index.write(chunk.data(), static_cast<std::streamsize>(now * 8));
            left -= now;
        }
        index.write(kAbcKey, 4).write("\xEE\xEE\xEE\xEE", 4);

        std::ofstream data(dir / "USERINFO.DAT", std::ios::binary);
        data << littleEndian(17046174, 4) << std::string(4, '\0') << littleEndian(kRecordSize, 2);
        std::string record(kRecordSize, '\0');
        record.replace(4, 4,
                       "\x03"
                       "Abc");
        record[358] = 9;
        record.replace(361, 4, littleEndian(1234, 4));
        data.seekp((entries - 1) * kRecordSize + 10);
        data << record;
        if (!index || !data) throw std::runtime_error("cannot write the bench node");
    }
    ~Node() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string prefix() const { return dir.string() + "/"; }
    std::string indexPath() const { return (dir / "USERINFO.IDX").string(); }
};

Node& nodeOf(std::int64_t entries) {
    static std::map<std::int64_t, Node> nodes;
    auto it = nodes.find(entries);
    if (it == nodes.end()) it = nodes.try_emplace(entries, entries).first;
    return it->second;
}

// A run as start-up leaves it: plain output, the status window drawn.
void prepareRun(Run& run, const Node& node) {
    run.settings.concordPath = node.prefix();
    run.levels.displayLevel = StatusLevel::Full;
    run.console.plainMode = true;
    run.console.plainLine = [](std::string_view) {};
    run.keys.inputFd = -1;
    run.screen.statusWindow =
        ADDWINDOW(run.console, run.windows, 0, 4, 79, 24, true, "Relaydex status output");
}

bool lookupOnce(Run& run) {
    CallerRecord caller;
    caller.userName = "Abc";
    run.windows.resize(1);  // drop the closed progress window of the last round
    return USERLOOKUP(run, run.settings.concordPath, caller);
}

void BM_UserbaseScan(benchmark::State& state) {
    const Node& node = nodeOf(state.range(0));
    Run run;
    prepareRun(run, node);
    for (auto _ : state) {
        if (!lookupOnce(run)) state.SkipWithError("Abc not found");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 8);
}

void BM_CatIndex(benchmark::State& state) {
    const Node& node = nodeOf(state.range(0));
    const std::string path = node.indexPath();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 8);
}

// The floor: reading the index in the scan's pieces without comparing anything.
void BM_ReadIndexInPieces(benchmark::State& state) {
    const Node& node = nodeOf(state.range(0));
    std::string buffer(32000, '\0');
    for (auto _ : state) {
        const platform::NativeHandle handle =
            platform::openFile(platform::NameResolver{}, node.indexPath(), platform::Access::Read,
                               platform::Share::DenyNone);
        std::size_t total = 0;
        while (std::size_t got = platform::readFile(handle, buffer.data(), buffer.size()).count) {
            total += got;
        }
        platform::closeFile(handle);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 8);
}

// Updates of the progress window, every 50 entries as the scan makes them.
template <typename Update>
void progressUpdates(benchmark::State& state, Update update) {
    const Node& node = nodeOf(10'000);
    Run run;
    prepareRun(run, node);
    const int handle = CRPROGRESS(run, "Userbase lookup");
    std::int64_t done = 0;
    for (auto _ : state) {
        update(run, handle, "Userbase lookup", done, 1'000'000);
        done = (done + 50) % 1'000'000;
    }
    settleProgress(run);
}

// One redraw of the progress window.
void BM_ProgressUpdate(benchmark::State& state) {
    progressUpdates(state, DISPPROGRE);
}

// One update of the scan in plain mode, where nobody sees it: counted, not drawn.
void BM_ProgressUpdateUnseen(benchmark::State& state) {
    progressUpdates(state, showProgress);
}

// The parts of one redraw: the top line with its subtitle, and the bar.
void BM_ProgressTopLine(benchmark::State& state) {
    const Node& node = nodeOf(10'000);
    Run run;
    prepareRun(run, node);
    const int handle = CRPROGRESS(run, "Userbase lookup");
    for (auto _ : state) {
        WINDOWTITL(run.console, run.windows, handle, "Userbase lookup",
                   "Done: 123450/1000000 (12%)");
    }
}

void BM_ProgressBar(benchmark::State& state) {
    const Node& node = nodeOf(10'000);
    Run run;
    prepareRun(run, node);
    const int handle = CRPROGRESS(run, "Userbase lookup");
    COLOR(run.console, "BG", true);
    const std::string bar = "Lookup progress: " + std::string(3, '\xDB') + std::string(27, '\xB1');
    for (auto _ : state) {
        OUTTEXT(run.console, run.windows, handle, bar, 0);
        LINEUP(run.windows, handle);
    }
}

BENCHMARK(BM_UserbaseScan)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
// The work is the child's: measured in real time, or the runs go on for minutes.
BENCHMARK(BM_CatIndex)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressUpdate);
BENCHMARK(BM_ProgressUpdateUnseen);
BENCHMARK(BM_ProgressTopLine);
BENCHMARK(BM_ProgressBar);
BENCHMARK(BM_ReadIndexInPieces)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
