// The checksum over a mailer's configuration block (14695 bytes, summed on
// every InterMail and FrontDoor run) and over a caller's name.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codecs/crc32.h"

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

void BM_Crc32(benchmark::State& state) {
    const std::string text = benchText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(CRC32(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(40)->Arg(256)->Arg(14695);
