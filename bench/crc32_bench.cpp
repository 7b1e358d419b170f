// The checksum over a mailer's configuration block (14695 bytes, summed on
// every InterMail and FrontDoor run) and over a caller's name.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codecs/crc32.h"
#include "codecs/crc32_paths.h"

namespace {

std::string benchText(std::int64_t bytes) {
    std::string text(static_cast<std::size_t>(bytes), '\0');
    std::uint32_t state = 0x2545F491u;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

template <std::uint32_t (*Sum)(std::string_view)>
void BM_Sum(benchmark::State& state) {
    const std::string text = benchText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(Sum(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc32(benchmark::State& state) {
    BM_Sum<CRC32>(state);
}
void BM_Crc32ByTables(benchmark::State& state) {
    BM_Sum<crc32ByTables>(state);
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(40)->Arg(256)->Arg(14695);
BENCHMARK(BM_Crc32ByTables)->Arg(40)->Arg(64)->Arg(128)->Arg(256)->Arg(14695);

#if defined(__x86_64__)
namespace {

// The threshold's lengths too; from the folding's minimum on.
void BM_Crc32ByFolding(benchmark::State& state) {
    if (!crc32CanFold()) {
        state.SkipWithError("this processor has no carry-less multiplication");
        return;
    }
    BM_Sum<crc32ByFolding>(state);
}

}  // namespace

BENCHMARK(BM_Crc32ByFolding)->Arg(64)->Arg(128)->Arg(256)->Arg(14695);
#endif
