// gifquantize beside the quantizers people use, in one run on the photos of
// python3-skimage: mean CIEDE2000 against the original, the same after a
// one-pixel Gaussian blur of both (how dithering is seen), and milliseconds
// per megapixel.  gifquantize, libimagequant (the library of pngquant, when
// built with its header; on one thread, as gifquantize, unless
// OMP_NUM_THREADS is set) and giflib's GifQuantizeBuffer run in this process
// and are timed around the calls that make the palette and map the pixels;
// Pillow's methods are timed around their quantize call inside Python;
// pngquant and ImageMagick are whole processes, their file reading and
// writing included.  A peer that is not installed is left out with a note.
// Then gifquantize's time on pictures of random colours, the slowest kind
// for a quantizer, beside its time on the photos.
//
//   quantize_bench [PHOTO...]     (KOVRANT_PHOTOS names another folder)
#include <gif_lib.h>
#include <unistd.h>
#ifdef HAVE_LIBIMAGEQUANT
#include <libimagequant.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gifout.h"
#include "photos.h"

namespace {

using colordifference::rgbpicture;
using clocktime = std::chrono::steady_clock;

double millisecondssince(clocktime::time_point start)
{
    return std::chrono::duration<double, std::milli>(clocktime::now() - start).count();
}

// The run's files, in a folder of its own that no one else can have made.
std::string scratch(const std::string &name)
{
    static std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quantize_bench.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            std::exit(1);
        }
        return pattern;
    }();
    return folder + "/" + name;
}

// A result: the quantized picture (empty when the quantizer failed) and the
// time it took.
struct outcome {
    rgbpicture picture;
    double milliseconds = 0;
};

outcome ours(const rgbpicture &p, int dither)
{
    gifrgb g{int16_t(p.width), int16_t(p.height), 3, p.samples.data()};
    std::vector<uint8_t> pixels(size_t(p.width) * size_t(p.height));
    uint8_t colormap[768];
    int16_t numcolors;
    auto start = clocktime::now();
    int16_t r = gifquantize(&g, 256, int16_t(dither), colormap, &numcolors, pixels.data());
    double ms = millisecondssince(start);
    if (r != gifok)
        return {};
    return {colordifference::expand(p.width, p.height, colormap, pixels.data()), ms};
}

outcome giflibquantize(const rgbpicture &p)
{
    size_t count = size_t(p.width) * size_t(p.height);
    std::vector<GifByteType> planes[3], out(count);
    for (int k = 0; k < 3; k++)
        for (size_t i = 0; i < count; i++)
            planes[k].push_back(p.samples[i * 3 + size_t(k)]);
    GifColorType map[256];
    int size = 256;
    auto start = clocktime::now();
    int r = GifQuantizeBuffer(unsigned(p.width), unsigned(p.height), &size, planes[0].data(), planes[1].data(),
                              planes[2].data(), out.data(), map);
    double ms = millisecondssince(start);
    if (r != GIF_OK)
        return {};
    uint8_t colormap[768] = {};
    for (int k = 0; k < size; k++)
        colormap[k * 3] = map[k].Red, colormap[k * 3 + 1] = map[k].Green, colormap[k * 3 + 2] = map[k].Blue;
    return {colordifference::expand(p.width, p.height, colormap, out.data()), ms};
}

#ifdef HAVE_LIBIMAGEQUANT
// libimagequant at a speed (1 slowest and best, 10 fastest; pngquant's
// default is 4), with Floyd-Steinberg dithering (1) or none (0).
outcome imagequant(const rgbpicture &p, int speed, float dither)
{
    size_t count = size_t(p.width) * size_t(p.height);
    std::vector<uint8_t> rgba(count * 4), out(count);
    for (size_t i = 0; i < count; i++) {
        memcpy(&rgba[i * 4], &p.samples[i * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    auto start = clocktime::now();
    liq_attr *attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, speed);
    liq_image *image = liq_image_create_rgba(attr, rgba.data(), p.width, p.height, 0);
    liq_result *result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(result, dither);
        ok = liq_write_remapped_image(result, image, out.data(), out.size()) == LIQ_OK;
    }
    double ms = millisecondssince(start);
    uint8_t colormap[768] = {};
    if (ok) {
        const liq_palette *palette = liq_get_palette(result);
        for (unsigned k = 0; k < palette->count; k++)
            colormap[k * 3] = palette->entries[k].r, colormap[k * 3 + 1] = palette->entries[k].g,
                        colormap[k * 3 + 2] = palette->entries[k].b;
    }
    if (result)
        liq_result_destroy(result);
    if (image)
        liq_image_destroy(image);
    liq_attr_destroy(attr);
    if (!ok)
        return {};
    return {colordifference::expand(p.width, p.height, colormap, out.data()), ms};
}
#endif

// gifquantize's milliseconds on a picture of random colours: the least of
// several calls (of many, for a small picture), so that the figure is the
// call's own and not the machine's other work.
double randomcolors(int width, int height, int dither)
{
    rgbpicture p;
    p.width = width, p.height = height;
    p.samples.resize(size_t(width) * size_t(height) * 3);
    std::mt19937 random(1);
    for (auto &v : p.samples)
        v = uint8_t(random());
    int calls = int(std::max(3.0, 2e5 / (double(width) * height)));
    double best = 1e30;
    for (int k = 0; k < calls; k++)
        best = std::min(best, ours(p, dither).milliseconds);
    return best;
}

bool run(const std::string &command)
{
    return runshell(command).status == 0;
}

rgbpicture readppmfile(const std::string &path)
{
    rgbpicture p;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        if (!photos::readppm(f, p))
            p = {};
        std::fclose(f);
    }
    return p;
}

// A whole command from a PPM (or PNG) file to a PPM (or PNG) file, timed.
outcome tool(const std::string &command, const std::string &output, bool pngout)
{
    auto start = clocktime::now();
    if (!run(command))
        return {};
    double ms = millisecondssince(start);
    std::string ppm = output;
    if (pngout) {
        ppm = scratch("tool.ppm");
        if (!run("pngtopnm " + output + " > " + ppm))
            return {};
    }
    return {readppmfile(ppm), ms};
}

outcome pillow(const std::string &method, const std::string &in)
{
    std::string out = scratch("pillow.ppm");
    runresult r = runprogram("/usr/bin/python3", {QUANTIZE_PILLOW, method, in, out});
    double ms = -1;
    if (r.status != 0 || std::sscanf(r.out.c_str(), "%lf", &ms) != 1 || ms < 0)
        return {};
    return {readppmfile(out), ms};
}

struct quantizer {
    std::string name;
    std::function<outcome(const rgbpicture &, const std::string &ppm, const std::string &png)> quantize;
};

struct totals {
    double mean = 0, blurred = 0, milliseconds = 0, megapixels = 0;
    int pictures = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    // libimagequant spreads its work over OpenMP threads; gifquantize has
    // one: compared per thread unless OMP_NUM_THREADS says otherwise.
    setenv("OMP_NUM_THREADS", "1", 0);
    std::vector<std::string> names(argv + 1, argv + argc);
    if (names.empty())
        names = photos::photonames();
    const std::vector<quantizer> quantizers = {
        {"gifquantize", [](const rgbpicture &p, auto &, auto &) { return ours(p, 0); }},
        {"gifquantize, dither", [](const rgbpicture &p, auto &, auto &) { return ours(p, 1); }},
        {"pngquant --speed 1 --nofs", [](const rgbpicture &, auto &, const std::string &png) {
             return tool("pngquant --speed 1 --nofs --force --output " + scratch("pq.png") + " 256 " + png, scratch("pq.png"), true); }},
        {"pngquant --speed 1", [](const rgbpicture &, auto &, const std::string &png) {
             return tool("pngquant --speed 1 --force --output " + scratch("pq.png") + " 256 " + png, scratch("pq.png"), true); }},
#ifdef HAVE_LIBIMAGEQUANT
        {"libimagequant speed 1, no dither", [](const rgbpicture &p, auto &, auto &) { return imagequant(p, 1, 0); }},
        {"libimagequant speed 1, dither", [](const rgbpicture &p, auto &, auto &) { return imagequant(p, 1, 1); }},
        {"libimagequant speed 4, dither", [](const rgbpicture &p, auto &, auto &) { return imagequant(p, 4, 1); }},
#endif
        {"Pillow LIBIMAGEQUANT", [](const rgbpicture &, const std::string &ppm, auto &) { return pillow("libimagequant", ppm); }},
        {"ImageMagick -dither None", [](const rgbpicture &, const std::string &ppm, auto &) {
             return tool("convert " + ppm + " -dither None -colors 256 " + scratch("im.ppm"), scratch("im.ppm"), false); }},
        {"ImageMagick -dither FloydSteinberg", [](const rgbpicture &, const std::string &ppm, auto &) {
             return tool("convert " + ppm + " -dither FloydSteinberg -colors 256 " + scratch("im.ppm"), scratch("im.ppm"), false); }},
        {"Pillow median cut", [](const rgbpicture &, const std::string &ppm, auto &) { return pillow("mediancut", ppm); }},
        {"Pillow fast octree", [](const rgbpicture &, const std::string &ppm, auto &) { return pillow("fastoctree", ppm); }},
        {"giflib GifQuantizeBuffer", [](const rgbpicture &p, auto &, auto &) { return giflibquantize(p); }},
    };
    std::map<std::string, totals> sums;
    std::vector<std::string> missing;
    std::string ppm = scratch("in.ppm"), png = scratch("in.png");
    for (const auto &name : names) {
        rgbpicture p = photos::loadphoto(name);
        if (!p.width) {
            std::printf("%s: not found in %s, left out\n", name.c_str(), photos::photofolder());
            continue;
        }
        double mpx = double(p.width) * p.height / 1e6;
        photos::writeppm(ppm, p);
        run("pnmtopng " + ppm + " > " + png);
        std::printf("%s (%dx%d)\n", name.c_str(), p.width, p.height);
        for (const auto &q : quantizers) {
            outcome o = q.quantize(p, ppm, png);
            if (o.picture.width != p.width || o.picture.height != p.height) {
                std::printf("  %-36s not run (not installed or failed)\n", q.name.c_str());
                continue;
            }
            double mean = colordifference::meandifference(p, o.picture);
            double blurred = colordifference::blurreddifference(p, o.picture);
            std::printf("  %-36s dE2000 %5.2f  blurred %5.2f  %8.1f ms/Mpx\n", q.name.c_str(), mean, blurred,
                        o.milliseconds / mpx);
            totals &t = sums[q.name];
            t.mean += mean, t.blurred += blurred, t.milliseconds += o.milliseconds, t.megapixels += mpx, t.pictures++;
        }
    }
    std::printf("\nMean over the pictures (time: all their milliseconds over all their megapixels)\n");
    std::printf("| quantizer | pictures | ΔE2000 | ΔE2000 blurred | ms / Mpx |\n|---|---|---|---|---|\n");
    for (const auto &q : quantizers) {
        auto it = sums.find(q.name);
        if (it == sums.end())
            continue;
        const totals &t = it->second;
        std::printf("| %s | %d | %.2f | %.2f | %.0f |\n", q.name.c_str(), t.pictures, t.mean / t.pictures,
                    t.blurred / t.pictures, t.milliseconds / t.megapixels);
    }
    auto permpx = [&](const std::string &name) {
        auto it = sums.find(name);
        return it == sums.end() ? 0.0 : it->second.milliseconds / it->second.megapixels;
    };
    double photo = permpx("gifquantize"), dithered = permpx("gifquantize, dither");
#ifdef HAVE_LIBIMAGEQUANT
    for (const char *peer : {"libimagequant speed 1, dither", "libimagequant speed 4, dither"})
        if (permpx(peer) > 0 && dithered > 0)
            std::printf("\ngifquantize, dither against %s: %.3f of its time\n", peer, dithered / permpx(peer));
#endif
    std::printf("\ngifquantize on random colours (the least of several calls), against the photos' %.0f ms/Mpx\n", photo);
    std::printf("| picture | dither | ms | ms / Mpx | against the photos |\n|---|---|---|---|---|\n");
    for (auto size : {std::pair{64, 64}, std::pair{320, 200}, std::pair{1024, 1024}})
        for (int dither : {0, 1}) {
            double ms = randomcolors(size.first, size.second, dither);
            double per = ms / (size.first * size.second / 1e6);
            double against = dither ? dithered : photo;
            std::printf("| %d x %d | %d | %.3f | %.0f | %.2f |\n", size.first, size.second, dither, ms, per,
                        against > 0 ? per / against : 0);
        }
    for (const char *f : {"in.ppm", "in.png", "pq.png", "tool.ppm", "im.ppm", "pillow.ppm"})
        std::remove(scratch(f).c_str());
    rmdir(scratch("").c_str());
    return 0;
}
