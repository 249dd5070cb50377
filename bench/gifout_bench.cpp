// writegif against giflib's encoder on the same pixels: 320 x 200 and
// 4096 x 4096 pictures, smooth (photo-like), random and flat.  Both write into
// memory.  After the runs a table gives each picture's time ratio (of the
// fastest repetitions, with --benchmark_repetitions) and the output sizes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gifout.h"

namespace {

struct picture {
    const char *kind;
    int width, height;
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> makepixels(const std::string &kind, int width, int height)
{
    std::vector<uint8_t> p(size_t(width) * size_t(height));
    std::mt19937 rng(12345);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int v = 0;
            if (kind == "smooth") {
                // Broad gradients and a little grain, scaled to the picture.
                double u = double(x) / width, w = double(y) / height;
                double f = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * w) + 0.15 * std::cos(9.0 * w - 3.0 * u);
                v = int(f * 255.0) + int(rng() % 3) - 1;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
            } else if (kind == "random") {
                v = int(rng() & 255);
            } else {
                v = 37;
            }
            p[size_t(y) * width + x] = uint8_t(v);
        }
    return p;
}

picture &getpicture(const char *kind, int width, int height)
{
    static std::map<std::string, picture> cache;
    std::string key = std::string(kind) + std::to_string(width) + "x" + std::to_string(height);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, picture{kind, width, height, makepixels(kind, width, height)}).first;
    return it->second;
}

uint8_t colormap[768];

// Our callbacks: a pointer walk over the pixels, a store into a buffer.
const uint8_t *pixelat, *pixelend;
std::vector<uint8_t> outbuf;
size_t outlen;

int16_t benchsource() { return pixelat < pixelend ? *pixelat++ : -1; }
int16_t benchsink(int16_t byte)
{
    outbuf[outlen++] = uint8_t(byte);
    return 0;
}

int giflibwrite(GifFileType *, const GifByteType *data, int len)
{
    std::memcpy(outbuf.data() + outlen, data, size_t(len));
    outlen += size_t(len);
    return len;
}

std::map<std::string, double> nsperpixel;   // "ours smooth 320x200" -> time
std::map<std::string, size_t> outsize;

void reserveout(const picture &p)
{
    size_t need = p.pixels.size() * 2 + (1 << 20);
    if (outbuf.size() < need)
        outbuf.resize(need);
}

void oursbench(benchmark::State &state, const char *kind, int width, int height)
{
    picture &p = getpicture(kind, width, height);
    reserveout(p);
    for (auto _ : state) {
        pixelat = p.pixels.data();
        pixelend = pixelat + p.pixels.size();
        outlen = 0;
        int16_t r = writegif(benchsource, benchsink, int16_t(width), int16_t(height), 8, 0, 8, 0, colormap);
        if (r != 0)
            state.SkipWithError("writegif failed");
        benchmark::DoNotOptimize(outbuf.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
    state.counters["bytes"] = double(outlen);
    outsize[std::string("ours ") + kind + " " + std::to_string(width) + "x" + std::to_string(height)] = outlen;
}

void giflibbench(benchmark::State &state, const char *kind, int width, int height)
{
    picture &p = getpicture(kind, width, height);
    reserveout(p);
    GifColorType colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = GifColorType{colormap[3 * i], colormap[3 * i + 1], colormap[3 * i + 2]};
    for (auto _ : state) {
        outlen = 0;
        int err = 0;
        GifFileType *gif = EGifOpen(nullptr, giflibwrite, &err);
        ColorMapObject *map = GifMakeMapObject(256, colors);
        bool ok = gif && map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; y++)
            ok = EGifPutLine(gif, const_cast<GifPixelType *>(p.pixels.data() + size_t(y) * width), width) == GIF_OK;
        if (!gif || EGifCloseFile(gif, &err) != GIF_OK)
            ok = false;
        GifFreeMapObject(map);
        if (!ok)
            state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(outbuf.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
    state.counters["bytes"] = double(outlen);
    outsize[std::string("giflib ") + kind + " " + std::to_string(width) + "x" + std::to_string(height)] = outlen;
}

// Keeps the console output and notes the time per pixel of every run.
class ratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration &&
                r.counters.count("items_per_second")) {
                // The fastest repetition is the one least disturbed by the machine.
                double ns = 1e9 / double(r.counters.at("items_per_second"));
                auto it = nsperpixel.find(r.run_name.function_name);
                if (it == nsperpixel.end() || ns < it->second)
                    nsperpixel[r.run_name.function_name] = ns;
            }
    }
};

const char *kinds[] = {"smooth", "random", "flat"};
const int dims[][2] = {{320, 200}, {4096, 4096}};

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < 256; i++) {
        colormap[3 * i] = uint8_t(i);
        colormap[3 * i + 1] = uint8_t(255 - i);
        colormap[3 * i + 2] = uint8_t(i * 7);
    }
    std::vector<std::string> names;
    for (const auto &d : dims)
        for (const char *kind : kinds) {
            std::string size = std::to_string(d[0]) + "x" + std::to_string(d[1]);
            std::string ours = std::string("ours ") + kind + " " + size;
            std::string theirs = std::string("giflib ") + kind + " " + size;
            benchmark::RegisterBenchmark(ours.c_str(), oursbench, kind, d[0], d[1])->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(theirs.c_str(), giflibbench, kind, d[0], d[1])->Unit(benchmark::kMillisecond);
            names.push_back(std::string(kind) + " " + size);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-18s %12s %12s %8s %12s %12s\n", "picture", "ours ns/px", "giflib ns/px", "speedup",
                "ours bytes", "giflib bytes");
    for (const std::string &n : names) {
        auto o = nsperpixel.find("ours " + n), g = nsperpixel.find("giflib " + n);
        if (o == nsperpixel.end() || g == nsperpixel.end())
            continue;
        std::printf("%-18s %12.2f %12.2f %7.2fx %12zu %12zu\n", n.c_str(), o->second, g->second,
                    g->second / o->second, outsize["ours " + n], outsize["giflib " + n]);
    }
    return 0;
}
