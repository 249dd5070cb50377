// gifout's two entry points against giflib and cgif on the same pixels:
// 320 x 200 and 4096 x 4096 pictures, smooth (photo-like), random and flat,
// 256 colours, every encoder writing into a buffer allocated beforehand.
//
// Before any timing each encoder writes each picture once: the output must
// decode (with giflib) to the pixels and colour table given, and writegif and
// writegifpicture must write the same bytes; the run stops otherwise.  That
// same call counts the heap each encoder asks for.  Two tiny loops time a
// call through a pixel source and through a byte sink, the callbacks
// writegif makes, so that its figures can be read.  After the runs two tables
// give time per pixel, the ratios against giflib and cgif with the targets
// met or not, the output sizes and the heap per call.
//
// Options besides Google Benchmark's: --gifout_stat=median (the default) or
// --gifout_stat=min picks which repetition the tables use.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#ifdef GIFOUT_BENCH_CGIF
#include <cgif.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "gifdecode.h"
#include "gifout.h"
#include "gifout_alloccount.h"

namespace {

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

// A picture the encoders write: 8-bit palette indices, row by row.
struct benchpicture {
    std::string name;      // "smooth 320x200", in the tables
    std::string runname;   // "smooth/320x200", in the names of the runs
    int width, height;
    std::vector<uint8_t> pixels;
};

uint8_t colormap[768];
ColorMapObject *giflibcolors;   // made once: the timed calls only copy it

// Where an encoder writes: a buffer large enough for any of the pictures,
// allocated before the timing, and the length written so far.
struct membuf {
    std::vector<uint8_t> bytes;
    size_t length = 0;
};

int appendbytes(void *context, const uint8_t *bytes, size_t count)
{
    auto *m = static_cast<membuf *>(context);
    if (count > m->bytes.size() - m->length)
        return gifwritefailed;
    std::memcpy(m->bytes.data() + m->length, bytes, count);
    m->length += count;
    return 0;
}

// writegif's callbacks have no context: a pointer walk over the pixels, a
// store into the buffer.
const uint8_t *pixelat, *pixelend;
membuf *sinkto;

int16_t benchsource()
{
    return pixelat < pixelend ? *pixelat++ : -1;
}

int16_t benchsink(int16_t byte)
{
    if (sinkto->length == sinkto->bytes.size())
        return gifwritefailed;
    sinkto->bytes[sinkto->length++] = uint8_t(byte);
    return 0;
}

bool encodewritegif(const benchpicture &p, membuf &out)
{
    pixelat = p.pixels.data();
    pixelend = pixelat + p.pixels.size();
    sinkto = &out;
    return writegif(benchsource, benchsink, int16_t(p.width), int16_t(p.height), 8, 0, 8, 0, colormap) == gifok;
}

bool encodewritegifpicture(const benchpicture &p, membuf &out)
{
    gifpicture g{};
    g.width = int16_t(p.width);
    g.height = int16_t(p.height);
    g.colorres = 8;
    g.interlace = 0;
    g.bitsperpixel = 8;
    g.scale = 0;
    g.colormap = colormap;
    g.pixels = p.pixels.data();
    return writegifpicture(&g, appendbytes, &out) == gifok;
}

int giflibwrite(GifFileType *gif, const GifByteType *data, int len)
{
    return appendbytes(gif->UserData, data, size_t(len)) == 0 ? len : 0;
}

bool encodegiflib(const benchpicture &p, membuf &out)
{
    int err = 0;
    GifFileType *gif = EGifOpen(&out, giflibwrite, &err);
    if (!gif)
        return false;
    bool ok = EGifPutScreenDesc(gif, p.width, p.height, 8, 0, giflibcolors) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < p.height; y++)
        ok = EGifPutLine(gif, const_cast<GifPixelType *>(p.pixels.data() + size_t(y) * p.width), p.width) ==
             GIF_OK;
    return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

#ifdef GIFOUT_BENCH_CGIF
int cgifwrite(void *context, const uint8_t *bytes, const size_t count)
{
    return appendbytes(context, bytes, count) == 0 ? 0 : -1;
}

// A still picture with the global colour table: no transparency, no frame
// differences, nothing but the one frame's compression.
bool encodecgif(const benchpicture &p, membuf &out)
{
    CGIF_Config config{};
    config.pGlobalPalette = colormap;
    config.width = uint16_t(p.width);
    config.height = uint16_t(p.height);
    config.numGlobalPaletteEntries = 256;
    config.pWriteFn = cgifwrite;
    config.pContext = &out;
    CGIF *gif = cgif_newgif(&config);
    if (!gif)
        return false;
    CGIF_FrameConfig frame{};
    frame.pImageData = const_cast<uint8_t *>(p.pixels.data());
    bool ok = cgif_addframe(gif, &frame) == CGIF_OK;
    return cgif_close(gif) == CGIF_OK && ok;
}
#endif

typedef bool (*encoder)(const benchpicture &, membuf &);

struct contender {
    const char *name;
    encoder encode;
};

const contender contenders[] = {
    {"writegif", encodewritegif},
    {"writegifpicture", encodewritegifpicture},
    {"giflib", encodegiflib},
#ifdef GIFOUT_BENCH_CGIF
    {"cgif", encodecgif},
#endif
};

// What the untimed call of each encoder on each picture found.
struct outcome {
    size_t bytes = 0;
    allocstats heap{};
};
std::map<std::string, outcome> outcomes;   // "giflib smooth 320x200"

size_t roomfor(const benchpicture &p)
{
    return p.pixels.size() * 2 + (1 << 20);
}

[[noreturn]] void checkfailed(const std::string &who, const benchpicture &p, const std::string &what)
{
    std::fprintf(stderr, "\ngifout_bench: CHECK FAILED: %s on %s: %s\n", who.c_str(), p.name.c_str(), what.c_str());
    std::exit(1);
}

std::string decodeproblem(const benchpicture &p, const std::vector<uint8_t> &expect, const membuf &out)
{
    decodedgif d = decodegif(out.bytes.data(), out.length);
    if (!d.ok)
        return d.error;
    if (d.width != p.width || d.height != p.height)
        return "decodes as " + std::to_string(d.width) + "x" + std::to_string(d.height);
    if (d.colors != std::vector<uint8_t>(colormap, colormap + sizeof colormap))
        return "colour table differs";
    if (d.pixels != expect) {
        size_t at = size_t(std::mismatch(d.pixels.begin(), d.pixels.end(), expect.begin()).first - d.pixels.begin());
        return "pixels differ, first at index " + std::to_string(at);
    }
    return "";
}

// Every encoder once on the picture, counting its heap; every output must
// decode to the picture, and the two entry points must agree byte for byte.
void checkpicture(const benchpicture &p)
{
    const std::vector<uint8_t> expect = p.pixels;   // an encoder must not change its input either
    std::vector<uint8_t> firstbytes;
    for (const contender &c : contenders) {
        membuf out;
        out.bytes.resize(roomfor(p));
        allocstart();
        bool ok = c.encode(p, out);
        allocstats heap = allocstop();
        if (!ok)
            checkfailed(c.name, p, "the encoder reported failure");
        if (p.pixels != expect)
            checkfailed(c.name, p, "the encoder changed its pixels");
        std::string problem = decodeproblem(p, expect, out);
        if (!problem.empty())
            checkfailed(c.name, p, problem);
        std::vector<uint8_t> bytes(out.bytes.begin(), out.bytes.begin() + ptrdiff_t(out.length));
        if (c.encode == encodewritegif)
            firstbytes = bytes;
        else if (c.encode == encodewritegifpicture && bytes != firstbytes)
            checkfailed(c.name, p, "its bytes differ from writegif's (" + std::to_string(bytes.size()) + " against " +
                                       std::to_string(firstbytes.size()) + ")");
        outcomes[std::string(c.name) + " " + p.name] = outcome{out.length, heap};
    }
}

void timeencoder(benchmark::State &state, encoder encode, const benchpicture *p)
{
    membuf out;
    out.bytes.resize(roomfor(*p));
    for (auto _ : state) {
        out.length = 0;
        if (!encode(*p, out)) {
            state.SkipWithError("the encoder failed");
            break;
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p->pixels.size()));
    state.counters["bytes"] = double(out.length);
}

// The calls writegif makes and nothing else: the pixel source for every
// pixel, the byte sink for every byte, each through a pointer the compiler
// cannot see through.
void timesourcecalls(benchmark::State &state, const benchpicture *p)
{
    pixelsource source = benchsource;
    for (auto _ : state) {
        pixelat = p->pixels.data();
        pixelend = pixelat + p->pixels.size();
        benchmark::DoNotOptimize(source);
        uint32_t sum = 0;
        for (int16_t v; (v = source()) >= 0;)
            sum += uint32_t(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p->pixels.size()));
}

constexpr size_t sinkcalls = size_t(1) << 24;

void timesinkcalls(benchmark::State &state)
{
    membuf out;
    out.bytes.resize(sinkcalls);
    bytesink sink = benchsink;
    for (auto _ : state) {
        out.length = 0;
        sinkto = &out;
        benchmark::DoNotOptimize(sink);
        int16_t failed = 0;
        for (size_t i = 0; i < sinkcalls; i++)
            failed |= sink(int16_t(i & 255));
        benchmark::DoNotOptimize(failed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sinkcalls));
}

// Keeps the console output and notes each run's time per item: every
// repetition's, and the median aggregate for runs that report only that.
class ratioreporter : public benchmark::ConsoleReporter {
public:
    bool usemin = false;

    // A reporter of one's own gets no colour setting from the library: colour
    // on a terminal unless --benchmark_color=false says otherwise.
    explicit ratioreporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || !r.counters.count("items_per_second"))
                continue;
            double ns = 1e9 / double(r.counters.at("items_per_second"));
            const std::string &name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration)
                repetitions[name].push_back(ns);
            else if (r.aggregate_name == (usemin ? "min" : "median"))
                aggregate[name] = ns;
        }
    }

    // 0 when the run was left out or failed.
    double nsperitem(const std::string &name) const
    {
        auto it = repetitions.find(name);
        if (it == repetitions.end()) {
            auto a = aggregate.find(name);
            return a != aggregate.end() ? a->second : 0;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        if (usemin)
            return v.front();
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, double> aggregate;
};

// A target over every picture: met when each ratio reaches it.
struct target {
    const char *text;
    double need;
    double worst = 0;
    std::string worstat{};
    int seen = 0, failed = 0;

    void note(double ratio, const std::string &picturename)
    {
        if (ratio <= 0)
            return;
        if (seen++ == 0 || ratio < worst) {
            worst = ratio;
            worstat = picturename;
        }
        if (!(ratio >= need))
            failed++;
    }
};

std::string ratiotext(double theirs, double ours)
{
    char s[32];
    if (theirs <= 0 || ours <= 0)
        return "-";
    std::snprintf(s, sizeof s, "%.2fx", theirs / ours);
    return s;
}

std::string nstext(double ns)
{
    char s[32];
    if (ns <= 0)
        return "-";
    std::snprintf(s, sizeof s, "%.2f", ns);
    return s;
}

std::string metext(double ratio, double need)
{
    return ratio <= 0 ? "-" : ratio >= need ? "yes" : "NO";
}

std::string heaptext(const std::string &key)
{
    auto it = outcomes.find(key);
    if (it == outcomes.end())
        return "-";
    const allocstats &h = it->second.heap;
    if (h.calls == 0)
        return "none seen";
    char s[64];
    std::snprintf(s, sizeof s, "%.1f/%zu%s%s", double(h.peak) / 1024.0, h.calls, h.lost ? " (lost count)" : "",
                  h.held ? " (kept)" : "");
    return s;
}

bool havecgif()
{
    for (const contender &c : contenders)
        if (std::strcmp(c.name, "cgif") == 0)
            return true;
    return false;
}

void printtables(const ratioreporter &r, const std::vector<benchpicture> &pictures)
{
    const bool cgif = havecgif();
    double sourcens = r.nsperitem("calls/pixelsource");
    double sinkns = r.nsperitem("calls/bytesink");
    std::printf("\nTime per pixel (%s of the repetitions), ratios of times (theirs over ours):\n",
                r.usemin ? "minimum" : "median");
    std::printf("%-17s %9s %9s %9s %9s | %9s %9s %9s | %9s | %8s %8s %8s\n", "picture", "writegif", "wgpicture",
                "giflib", "cgif", "giflib/wg", "giflib/wp", "cgif/wp", "callbacks", "wg 1.5x", "wp 2.5x", "wp>cgif");
    target wgtarget{.text = "writegif at least 1.5x giflib's speed", .need = 1.5};
    target wptarget{.text = "writegifpicture at least 2.5x giflib's speed", .need = 2.5};
    target cgiftarget{.text = "writegifpicture faster than cgif", .need = 1.0};
    for (const benchpicture &p : pictures) {
        double wg = r.nsperitem("writegif/" + p.runname), wp = r.nsperitem("writegifpicture/" + p.runname);
        double gl = r.nsperitem("giflib/" + p.runname), cg = r.nsperitem("cgif/" + p.runname);
        double g1 = wg > 0 && gl > 0 ? gl / wg : 0, g2 = wp > 0 && gl > 0 ? gl / wp : 0;
        double c2 = wp > 0 && cg > 0 ? cg / wp : 0;
        // writegif's own callbacks for this picture: one source call a pixel, one sink call a byte.
        double callns = 0;
        auto out = outcomes.find("writegif " + p.name);
        if (sourcens > 0 && sinkns > 0 && out != outcomes.end())
            callns = sourcens + sinkns * double(out->second.bytes) / double(p.pixels.size());
        wgtarget.note(g1, p.name);
        wptarget.note(g2, p.name);
        cgiftarget.note(c2, p.name);
        std::printf("%-17s %9s %9s %9s %9s | %9s %9s %9s | %9s | %8s %8s %8s\n", p.name.c_str(), nstext(wg).c_str(),
                    nstext(wp).c_str(), nstext(gl).c_str(), cgif ? nstext(cg).c_str() : "absent",
                    ratiotext(gl, wg).c_str(), ratiotext(gl, wp).c_str(), ratiotext(cg, wp).c_str(),
                    nstext(callns).c_str(), metext(g1, 1.5).c_str(), metext(g2, 2.5).c_str(),
                    cgif ? metext(c2, 1.0).c_str() : "absent");
    }
    std::printf("callbacks: writegif's share for its calls alone, %s ns a source call + %s ns a sink call x bytes "
                "per pixel\n",
                nstext(sourcens).c_str(), nstext(sinkns).c_str());

    std::printf("\nOutput bytes, and heap per call (peak KiB held / allocation calls; one untimed call):\n");
    std::printf("%-17s %9s %9s %9s %9s | %14s %14s %14s %14s\n", "picture", "writegif", "wgpicture", "giflib", "cgif",
                "writegif", "wgpicture", "giflib", "cgif");
    for (const benchpicture &p : pictures) {
        std::string size[4];
        const char *who[4] = {"writegif", "writegifpicture", "giflib", "cgif"};
        for (int i = 0; i < 4; i++) {
            auto it = outcomes.find(std::string(who[i]) + " " + p.name);
            size[i] = it == outcomes.end() ? "-" : std::to_string(it->second.bytes);
        }
        std::printf("%-17s %9s %9s %9s %9s | %14s %14s %14s %14s\n", p.name.c_str(), size[0].c_str(),
                    size[1].c_str(), size[2].c_str(), size[3].c_str(), heaptext("writegif " + p.name).c_str(),
                    heaptext("writegifpicture " + p.name).c_str(), heaptext("giflib " + p.name).c_str(),
                    heaptext("cgif " + p.name).c_str());
    }

    std::printf("\nTargets, over every picture timed:\n");
    for (const target *t : {&wgtarget, &wptarget, &cgiftarget}) {
        if (t == &cgiftarget && !cgif) {
            std::printf("  %-46s not measured: built without cgif\n", t->text);
            continue;
        }
        if (t->seen == 0) {
            std::printf("  %-46s not measured: no pictures timed\n", t->text);
            continue;
        }
        std::printf("  %-46s %s (worst %.2fx on %s; %d of %d short)\n", t->text, t->failed ? "NOT MET" : "met",
                    t->worst, t->worstat.c_str(), t->failed, t->seen);
    }
}

const char *const kinds[] = {"smooth", "random", "flat"};
const int dims[][2] = {{320, 200}, {4096, 4096}};

}  // namespace

int main(int argc, char **argv)
{
    // Our own option, taken out before Google Benchmark sees the arguments.
    bool usemin = false, color = isatty(fileno(stdout));
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--benchmark_color=false" || a == "--benchmark_color=no")
            color = false;
        if (a == "--gifout_stat=min")
            usemin = true;
        else if (a != "--gifout_stat=median")
            argv[kept++] = argv[i];
    }
    argc = kept;
    ratioreporter reporter(color);
    reporter.usemin = usemin;

    for (int i = 0; i < 256; i++) {
        colormap[3 * i] = uint8_t(i);
        colormap[3 * i + 1] = uint8_t(255 - i);
        colormap[3 * i + 2] = uint8_t(i * 7);
    }
    GifColorType colors[256];
    for (int i = 0; i < 256; i++)
        colors[i] = GifColorType{colormap[3 * i], colormap[3 * i + 1], colormap[3 * i + 2]};
    giflibcolors = GifMakeMapObject(256, colors);

#ifndef GIFOUT_BENCH_CGIF
    std::printf("gifout_bench: built without cgif (libcgif-dev): its rows are left out\n");
#endif
    std::vector<benchpicture> pictures;
    for (const auto &d : dims)
        for (const char *kind : kinds) {
            std::string size = std::to_string(d[0]) + "x" + std::to_string(d[1]);
            pictures.push_back(benchpicture{std::string(kind) + " " + size, std::string(kind) + "/" + size, d[0], d[1],
                                       makepixels(kind, d[0], d[1])});
        }
    std::printf("gifout_bench: checking every encoder's output on every picture ...\n");
    std::fflush(stdout);
    for (const benchpicture &p : pictures)
        checkpicture(p);
    std::printf("gifout_bench: all outputs decode to their pictures; writegif and writegifpicture agree\n");

    for (const benchpicture &p : pictures)
        for (const contender &c : contenders)
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + p.runname).c_str(), timeencoder, c.encode, &p)
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", [](const std::vector<double> &v) {
                    return *std::min_element(v.begin(), v.end());
                });
    // The source loop walks the largest smooth picture; a call costs the same on any.
    const benchpicture *largest = &pictures.front();
    for (const benchpicture &p : pictures)
        if (p.pixels.size() > largest->pixels.size())
            largest = &p;
    benchmark::RegisterBenchmark("calls/pixelsource", timesourcecalls, largest)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("calls/bytesink", timesinkcalls)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    printtables(reporter, pictures);
    GifFreeMapObject(giflibcolors);
    return 0;
}
