// The colour reduction: the program's method against the plain one (the
// present colours sorted into the order they are dropped, every kept colour
// tried for each dropped one), on the same census in the same run; and ways
// of finding the nearest kept colour of every dropped colour, each checked
// against the program's map before it is timed:
//   - the program's mapdropped: three passes along the lines of the grid;
//   - every kept colour in turn lowering the best distance of all 4096;
//   - from each dropped colour outward through a table of offsets sorted by
//     distance, to the first kept colour met.
#include "plainreduce.h"
#include "programreduce.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// 64000 pixels over the given number of colours, at random.
census randomcensus(int colours)
{
    std::mt19937 rng(4096 + colours);
    std::vector<uint16_t> values(4096);
    for (int i = 0; i < 4096; i++)
        values[i] = uint16_t(i);
    std::shuffle(values.begin(), values.end(), rng);
    census c{};
    for (int i = 0; i < colours; i++)
        c[values[i]] = 1;
    for (int k = 0; k < 64000 - colours; k++)
        c[values[rng() % colours]]++;
    return c;
}

void BM_ReducePlain(benchmark::State &state)
{
    census c = randomcensus(4096);
    for (auto _ : state) {
        reduction r = plainreduce(c);
        benchmark::DoNotOptimize(r);
    }
}

void BM_ReduceProgram(benchmark::State &state)
{
    census c = randomcensus(4096);
    reduction fast = programreduce(c), plain = plainreduce(c);
    if (fast.map != plain.map || fast.kept != plain.kept || fast.colors != plain.colors)
        state.SkipWithError("the two methods disagree");
    for (auto _ : state) {
        reduction r = programreduce(c);
        benchmark::DoNotOptimize(r);
    }
}

// Every kept colour in increasing order lowers the best distance of all 4096
// colours at once; a strictly smaller distance replaces, so on a tie the
// lower value stays.
void lowerall(const census &counts, const keptcolors &colorused, colormap &map)
{
    static uint16_t bestdistance[4096], bestkept[4096];
    std::fill(bestdistance, bestdistance + 4096, UINT16_MAX);
    for (int k = 0; k < 4096; k++) {
        if (!colorused[k])
            continue;
        int kr = k >> 8, kg = k >> 4 & 0xF, kb = k & 0xF;
        uint16_t blue[16];
        for (int b = 0; b < 16; b++)
            blue[b] = uint16_t(2 * (kb - b) * (kb - b));
        for (int r = 0; r < 16; r++)
            for (int g = 0; g < 16; g++) {
                uint16_t redgreen = uint16_t(3 * (kr - r) * (kr - r) + 4 * (kg - g) * (kg - g));
                uint16_t *distance = bestdistance + (r << 8 | g << 4);
                uint16_t *kept = bestkept + (r << 8 | g << 4);
                for (int b = 0; b < 16; b++) {
                    uint16_t d = uint16_t(redgreen + blue[b]);
                    bool nearer = d < distance[b];
                    distance[b] = nearer ? d : distance[b];
                    kept[b] = nearer ? uint16_t(k) : kept[b];
                }
            }
    }
    for (int c = 0; c < 4096; c++)
        if (counts[c] != 0 && colorused[c] == 0)
            map.index[c] = map.index[bestkept[c]];
}

// Every offset from -15 to 15 in each component, by distance and, among
// equal distances, by the colour value it leads to; made once.
struct offset {
    int8_t red, green, blue;
};
std::vector<offset> offsetsbydistance()
{
    std::vector<offset> o;
    for (int r = -15; r <= 15; r++)
        for (int g = -15; g <= 15; g++)
            for (int b = -15; b <= 15; b++)
                if (r || g || b)
                    o.push_back({int8_t(r), int8_t(g), int8_t(b)});
    auto key = [](const offset &a) {
        return (3 * a.red * a.red + 4 * a.green * a.green + 2 * a.blue * a.blue) << 16 |
               (a.red * 256 + a.green * 16 + a.blue + 4096);
    };
    std::sort(o.begin(), o.end(), [&](const offset &a, const offset &b) { return key(a) < key(b); });
    return o;
}

void searchoutward(const census &counts, const keptcolors &colorused, colormap &map)
{
    static const std::vector<offset> offsets = offsetsbydistance();
    for (int c = 0; c < 4096; c++) {
        if (counts[c] == 0 || colorused[c] != 0)
            continue;
        int r = c >> 8, g = c >> 4 & 0xF, b = c & 0xF;
        for (const offset &o : offsets) {
            int kr = r + o.red, kg = g + o.green, kb = b + o.blue;
            if ((kr | kg | kb) & ~0xF)
                continue;
            int k = kr << 8 | kg << 4 | kb;
            if (colorused[k]) {
                map.index[c] = map.index[k];
                break;
            }
        }
    }
}

// The census reduced up to the palette, as mapdropped finds it.
struct beforemap {
    census counts;
    keptcolors kept;
    colormap map;
};
beforemap reducedcensus(int colours)
{
    beforemap b;
    b.counts = randomcensus(colours);
    keepmostused(b.counts, b.map, b.kept);
    return b;
}

using nearestmap = void (*)(const census &, const keptcolors &, colormap &);

void BM_NearestMap(benchmark::State &state, nearestmap map)
{
    const beforemap b = reducedcensus(int(state.range(0)));
    colormap want = b.map, got = b.map;
    mapdropped(b.counts, b.kept, want);
    map(b.counts, b.kept, got);
    if (!std::equal(want.index, want.index + 4096, got.index))
        state.SkipWithError("the map differs from the program's");
    for (auto _ : state) {
        got = b.map;
        map(b.counts, b.kept, got);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_ReducePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReduceProgram)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NearestMap, program, mapdropped)->Arg(257)->Arg(1000)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NearestMap, lowerall, lowerall)->Arg(257)->Arg(1000)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NearestMap, searchoutward, searchoutward)
    ->Arg(257)
    ->Arg(1000)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
