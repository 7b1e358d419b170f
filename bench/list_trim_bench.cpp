// The trim of a full ASCII list against what any trim that replaces the list
// in one rename must do at least: read the list once to count its lines, copy
// it, and rename the copy over it (which frees the old one). `cp` alone, a
// copy into a fresh file, is the baseline of the whole-process comparison.
// The list lies in $TMPDIR (or /tmp): TMPDIR=/dev/shm takes the disk out.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "mailer/ascii_list.h"
#include "mailer/writer_target.h"
#include "records/caller_record.h"
#include "status/status_context.h"

namespace {

constexpr std::size_t kPiece = 32000;

struct ListDir {
    std::filesystem::path dir;
    std::string list;
    std::string copy;
    std::int64_t bytes = 0;

    explicit ListDir(std::int64_t entries) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "relaydex-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        list = (dir / "LASTCALL.ASC").string();
        copy = (dir / "COPY.ASC").string();
        std::ofstream out(list, std::ios::binary);
        out << kAsciiListHeaderLine1 << "\r\n" << kAsciiListHeaderLine2 << "\r\n";
        char line[96];
        for (std::int64_t i = 0; i < entries; ++i) {
            std::snprintf(line, sizeof line,
                          "21 OnL@100    Caller %-10lld (34) Paris            23:50   20      0 "
                          "........\r\n",
                          static_cast<long long>(i));
            out << line;
        }
        out.close();
        if (!out) throw std::runtime_error("cannot write the bench list");
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(list));
    }
    ~ListDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// The copy `cp` makes: the kernel moves the bytes into a new file.
bool copyInto(int from, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    ssize_t moved = 0;
    while ((moved = ::copy_file_range(from, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
    }
    ::close(out);
    return moved == 0;
}

void BM_TrimList(benchmark::State& state) {
    const ListDir dir(state.range(0));
    StatusContext run;
    run.levels.displayLevel = StatusLevel::Full;
    run.console.plainMode = true;
    run.console.plainLine = [](std::string_view) {};
    run.keys.inputFd = -1;
    CallerRecord caller;
    caller.userName = "Abc";
    WriterTarget target;
    target.historyFile = dir.list;
    target.maxEntries = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!ADDTOASCHI(run, caller, target, false)) state.SkipWithError("the trim failed");
    }
    state.SetBytesProcessed(state.iterations() * dir.bytes);
}

void BM_CopyList(benchmark::State& state) {
    const ListDir dir(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(dir.copy.c_str());
        state.ResumeTiming();
        const int from = ::open(dir.list.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0 || !copyInto(from, dir.copy)) state.SkipWithError("the copy failed");
        ::close(from);
    }
    state.SetBytesProcessed(state.iterations() * dir.bytes);
}

// The least a trim in one rename does: the lines counted in one read, the copy
// made, fsynced as the run does, and renamed over the list.
void BM_TrimFloor(benchmark::State& state) {
    const ListDir dir(state.range(0));
    std::string piece(kPiece, '\0');
    for (auto _ : state) {
        const int from = ::open(dir.list.c_str(), O_RDONLY | O_CLOEXEC);
        std::int64_t lines = 0;
        ssize_t got = 0;
        while ((got = ::read(from, piece.data(), piece.size())) > 0) {
            lines += std::count(piece.data(), piece.data() + got, '\n');
        }
        benchmark::DoNotOptimize(lines);
        ::lseek(from, 0, SEEK_SET);
        bool done = copyInto(from, dir.copy);
        const int copied = ::open(dir.copy.c_str(), O_RDONLY | O_CLOEXEC);
        done = done && copied >= 0 && ::fsync(copied) == 0;
        ::close(copied);
        done = done && ::rename(dir.copy.c_str(), dir.list.c_str()) == 0;
        ::close(from);
        if (!done) state.SkipWithError("the floor trim failed");
    }
    state.SetBytesProcessed(state.iterations() * dir.bytes);
}

BENCHMARK(BM_TrimList)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyList)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrimFloor)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
