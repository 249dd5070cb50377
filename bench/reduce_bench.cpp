// The colour reduction of a picture that uses all 4096 colours: the program's
// method against the plain one (a full scan per drop, every candidate per
// dropped colour), on the same census in the same run.
#include "plainreduce.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

census fullcensus()
{
    std::mt19937 rng(4096);
    census c;
    c.fill(1);
    for (uint32_t k = 0; k < 64000 - 4096; k++)
        c[rng() % 4096]++;
    return c;
}

void BM_ReducePlain(benchmark::State &state)
{
    census c = fullcensus();
    for (auto _ : state) {
        reduction r = plainreduce(c);
        benchmark::DoNotOptimize(r);
    }
}

void BM_ReduceProgram(benchmark::State &state)
{
    census c = fullcensus();
    if (programreduce(c).map != plainreduce(c).map)
        state.SkipWithError("the two methods disagree");
    for (auto _ : state) {
        reduction r = programreduce(c);
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_ReducePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReduceProgram)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
