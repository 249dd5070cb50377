// writegif against giflib's encoder on the same pixels: 320 x 200 and
// 4096 x 4096 pictures, smooth (photo-like), random and flat.  Both write into
// memory.  After the runs a table gives each picture's time per pixel for
// both, their ratio (giflib's time over ours) and both output sizes.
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
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> makepixels(const std::string &kind, int width, int height)
{
    std::vector<uint8_t> p(size_t(width) * size_t(height));
    std::mt19937 rng(12345);
    const bool smooth = kind == "smooth", random = kind == "random";
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int v = 37;
            if (smooth) {
                // Broad gradients and a little grain, scaled to the picture.
                double u = double(x) / width, w = double(y) / height;
                double f = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * w) + 0.15 * std::cos(9.0 * w - 3.0 * u);
                v = int(f * 255.0) + int(rng() % 3) - 1;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
            } else if (random) {
                v = int(rng() & 255);
            }
            p[size_t(y) * width + x] = uint8_t(v);
        }
    return p;
}

const std::vector<uint8_t> &getpixels(const char *kind, int width, int height)
{
    static std::map<std::string, std::vector<uint8_t>> cache;
    std::string key = std::string(kind) + " " + std::to_string(width) + "x" + std::to_string(height);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, makepixels(kind, width, height)).first;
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

std::map<std::string, size_t> outsize;   // "ours smooth 320x200" -> bytes written

std::string nameof(const char *who, const char *kind, int width, int height)
{
    return std::string(who) + " " + kind + " " + std::to_string(width) + "x" + std::to_string(height);
}

void reserveout(size_t pixels)
{
    size_t need = pixels * 2 + (1 << 20);
    if (outbuf.size() < need)
        outbuf.resize(need);
}

void oursbench(benchmark::State &state, const char *kind, int width, int height)
{
    const std::vector<uint8_t> &p = getpixels(kind, width, height);
    reserveout(p.size());
    for (auto _ : state) {
        pixelat = p.data();
        pixelend = pixelat + p.size();
        outlen = 0;
        if (writegif(benchsource, benchsink, int16_t(width), int16_t(height), 8, 0, 8, 0, colormap) != 0)
            state.SkipWithError("writegif failed");
        benchmark::DoNotOptimize(outbuf.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.size()));
    state.counters["bytes"] = double(outlen);
    outsize[nameof("ours", kind, width, height)] = outlen;
}

void giflibbench(benchmark::State &state, const char *kind, int width, int height)
{
    const std::vector<uint8_t> &p = getpixels(kind, width, height);
    reserveout(p.size());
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
            ok = EGifPutLine(gif, const_cast<GifPixelType *>(p.data() + size_t(y) * width), width) == GIF_OK;
        if (!gif || EGifCloseFile(gif, &err) != GIF_OK)
            ok = false;
        GifFreeMapObject(map);
        if (!ok)
            state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(outbuf.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.size()));
    state.counters["bytes"] = double(outlen);
    outsize[nameof("giflib", kind, width, height)] = outlen;
}

// Keeps the console output and notes the time per pixel of every run: the
// median of the repetitions when there are several, else the single run.
class ratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || !r.counters.count("items_per_second"))
                continue;
            double ns = 1e9 / double(r.counters.at("items_per_second"));
            const std::string &name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[name] = ns;
            else if (r.run_type == Run::RT_Iteration)
                single[name] = ns;
        }
    }
    double nsperpixel(const std::string &name) const
    {
        auto m = median.find(name);
        if (m != median.end())
            return m->second;
        auto s = single.find(name);
        return s != single.end() ? s->second : 0;
    }

private:
    std::map<std::string, double> median, single;
};

const char *const kinds[] = {"smooth", "random", "flat"};
const int dims[][2] = {{320, 200}, {4096, 4096}};

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < 256; i++) {
        colormap[3 * i] = uint8_t(i);
        colormap[3 * i + 1] = uint8_t(255 - i);
        colormap[3 * i + 2] = uint8_t(i * 7);
    }
    std::vector<std::string> pictures;
    for (const auto &d : dims)
        for (const char *kind : kinds) {
            benchmark::RegisterBenchmark(nameof("ours", kind, d[0], d[1]).c_str(), oursbench, kind, d[0], d[1])
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(nameof("giflib", kind, d[0], d[1]).c_str(), giflibbench, kind, d[0], d[1])
                ->Unit(benchmark::kMillisecond);
            pictures.push_back(std::string(kind) + " " + std::to_string(d[0]) + "x" + std::to_string(d[1]));
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-18s %12s %12s %8s %12s %12s\n", "picture", "ours ns/px", "giflib ns/px", "ratio",
                "ours bytes", "giflib bytes");
    for (const std::string &n : pictures) {
        double ours = reporter.nsperpixel("ours " + n), theirs = reporter.nsperpixel("giflib " + n);
        if (ours <= 0 || theirs <= 0)
            continue;
        std::printf("%-18s %12.2f %12.2f %7.2fx %12zu %12zu\n", n.c_str(), ours, theirs, theirs / ours,
                    outsize["ours " + n], outsize["giflib " + n]);
    }
    return 0;
}
