// The optimiser on many shapes of animation (frames_scenarios.h): per
// scenario the bytes of gifout's optimised stream against cgif's
// (CGIF_FRAME_GEN_USE_TRANSPARENCY | CGIF_FRAME_GEN_USE_DIFF_WINDOW, given
// the same frames and tables, each table cut to the entries up to the
// highest one used, so that cgif has a free one for its transparent index)
// and against `gifsicle -O3` of the same frames (gifout's plain stream of
// them), and the time of the two encoders' calls, side by side in one run:
// the repetitions of the two alternate, and the median of each is taken.
// Before the timing, gifout's stream is read back with giflib, composed and
// compared with the frames given; the run stops if they differ.
//
//   frames_sizes [NAME]   (only the scenarios whose name holds NAME)
#include <cgif.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frames_scenarios.h"
#include "gifanimation.h"
#include "gifout.h"
#include "runprogram.h"

namespace {

using clock_ = std::chrono::steady_clock;

int intovector(void *context, const uint8_t *bytes, size_t count)
{
    auto *v = static_cast<std::vector<uint8_t> *>(context);
    v->insert(v->end(), bytes, bytes + count);
    return 0;
}

int16_t bitsof(const std::vector<uint8_t> &table)
{
    int16_t bits = 0;
    while ((size_t(3) << bits) < table.size())
        bits++;
    return table.empty() ? 0 : bits;
}

// The plain stream shows each frame on its own as the optimised one does:
// with transparency in the frames, each is cleared (disposal 2) before the
// next.
bool writegifout(const scenario &s, int16_t optimize, std::vector<uint8_t> &out)
{
    out.clear();
    bool transparency = std::any_of(s.frames.begin(), s.frames.end(),
                                    [](const scenarioframe &f) { return f.transparent >= 0; });
    gifscreen screen{int16_t(s.width), int16_t(s.height), bitsof(s.global),
                     s.global.empty() ? nullptr : s.global.data(), 0, 0, optimize};
    gifstream *stream = nullptr;
    int16_t r = gifbegin(&stream, &screen, intovector, &out);
    for (size_t k = 0; r == 0 && k < s.frames.size(); k++) {
        const scenarioframe &f = s.frames[k];
        gifframe g{0, 0, int16_t(s.width), int16_t(s.height), bitsof(f.local),
                   f.local.empty() ? nullptr : f.local.data(), f.pixels.data(), 0, uint16_t(f.delay),
                   int16_t(!optimize && transparency ? 2 : 0), int16_t(f.transparent >= 0),
                   int16_t(f.transparent >= 0 ? f.transparent : 0)};
        r = gifaddframe(stream, &g);
    }
    if (stream) {
        int16_t e = gifend(stream);
        r = r ? r : e;
    }
    return r == 0;
}

int cgifwrite(void *context, const uint8_t *bytes, const size_t count)
{
    auto *v = static_cast<std::vector<uint8_t> *>(context);
    v->insert(v->end(), bytes, bytes + count);
    return 0;
}

// The entries up to the highest one the pixels index.
uint16_t entriesused(const scenario &s, bool local, const scenarioframe *only)
{
    int top = 0;
    for (const scenarioframe &f : s.frames)
        if ((only ? &f == only : f.local.empty() != local))
            for (uint8_t v : f.pixels)
                top = std::max(top, int(v));
    return uint16_t(top + 1);
}

bool writecgif(const scenario &s, std::vector<uint8_t> &out, std::vector<std::vector<uint8_t>> &tables)
{
    out.clear();
    CGIF_Config config{};
    std::vector<uint8_t> global = s.global;
    if (global.empty())
        config.attrFlags = CGIF_ATTR_NO_GLOBAL_TABLE;
    else {
        config.pGlobalPalette = global.data();
        config.numGlobalPaletteEntries = std::min<uint16_t>(entriesused(s, false, nullptr), uint16_t(global.size() / 3));
    }
    config.attrFlags |= CGIF_ATTR_IS_ANIMATED;
    config.width = uint16_t(s.width);
    config.height = uint16_t(s.height);
    config.numLoops = CGIF_INFINITE_LOOP;
    config.pWriteFn = cgifwrite;
    config.pContext = &out;
    CGIF *gif = cgif_newgif(&config);
    bool ok = gif != nullptr;
    for (size_t k = 0; ok && k < s.frames.size(); k++) {
        const scenarioframe &f = s.frames[k];
        CGIF_FrameConfig frame{};
        frame.pImageData = const_cast<uint8_t *>(f.pixels.data());
        frame.delay = uint16_t(f.delay);
        frame.genFlags = CGIF_FRAME_GEN_USE_TRANSPARENCY | CGIF_FRAME_GEN_USE_DIFF_WINDOW;
        if (!f.local.empty()) {
            frame.attrFlags |= CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
            frame.pLocalPalette = tables[k].data();
            frame.numLocalPaletteEntries = std::min<uint16_t>(entriesused(s, true, &f), uint16_t(f.local.size() / 3));
        }
        if (f.transparent >= 0) {
            frame.attrFlags |= CGIF_FRAME_ATTR_HAS_ALPHA;
            frame.transIndex = uint8_t(f.transparent);
        }
        ok = cgif_addframe(gif, &frame) == CGIF_OK;
    }
    if (gif)
        ok = cgif_close(gif) == CGIF_OK && ok;
    return ok;
}

// Each frame as a picture of its own (its transparent pixels transparent),
// or (optimised false) the frames composed one over the other.
bool showsframes(const scenario &s, const std::vector<uint8_t> &bytes, bool optimised)
{
    decodedanimation d = decodeanimation(bytes.data(), bytes.size());
    if (!d.ok)
        return false;
    std::vector<shownframe> want;
    shownpicture canvas(size_t(s.width) * size_t(s.height), 0);
    for (const scenarioframe &f : s.frames) {
        const std::vector<uint8_t> &table = f.local.empty() ? s.global : f.local;
        if (optimised)
            std::fill(canvas.begin(), canvas.end(), 0);
        for (size_t i = 0; i < f.pixels.size(); i++)
            if (int(f.pixels[i]) != f.transparent)
                canvas[i] = showncolor(&table[3 * size_t(f.pixels[i])]);
        want.push_back({canvas, f.delay});
    }
    return sameframes(mergeframes(d.shown()), mergeframes(want));
}

long filesize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

long gifsicleO3(const std::vector<uint8_t> &plain, const std::string &dir)
{
    std::string in = dir + "/plain.gif", out = dir + "/o3.gif";
    FILE *f = fopen(in.c_str(), "wb");
    if (!f)
        return -1;
    fwrite(plain.data(), 1, plain.size(), f);
    fclose(f);
    if (runprogram("/usr/bin/gifsicle", {"-O3", in, "-o", out}).status != 0)
        return -1;
    return filesize(out);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string only = argc > 1 ? argv[1] : "";
    const char *tmp = std::getenv("TMPDIR");
    std::string dirtemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/frames_sizes.XXXXXX";
    const char *dirname = mkdtemp(dirtemplate.data());
    if (!dirname) {
        perror("mkdtemp");
        return 1;
    }
    std::string dir = dirname;

    printf("| scenario | frames | gifout bytes | cgif bytes | gifsicle -O3 | gifout / cgif | gifout / gifsicle | "
           "gifout ms | cgif ms | time gifout / cgif |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<double> vsgifsicle, vscgif, times;
    bool ok = true;
    for (const scenario &s : scenarios()) {
        if (s.name.find(only) == std::string::npos)
            continue;
        std::vector<uint8_t> ours, theirs, plain;
        std::vector<std::vector<uint8_t>> tables;
        for (const scenarioframe &f : s.frames)
            tables.push_back(f.local);
        if (!writegifout(s, 1, ours) || !writegifout(s, 0, plain) || !writecgif(s, theirs, tables)) {
            fprintf(stderr, "%s: an encoder failed\n", s.name.c_str());
            return 1;
        }
        if (!showsframes(s, ours, true) || !showsframes(s, plain, true)) {
            fprintf(stderr, "%s: gifout's stream shows other pictures\n", s.name.c_str());
            return 1;
        }
        long o3 = gifsicleO3(plain, dir);

        // Repetitions side by side until each has taken 40 ms or more (at
        // least 5, at most 2000).
        std::vector<double> tours, ttheirs;
        double sumours = 0, sumtheirs = 0;
        for (int rep = 0; rep < 2000 && (rep < 5 || sumours < 0.04 || sumtheirs < 0.04); rep++) {
            auto t = clock_::now();
            writegifout(s, 1, ours);
            double a = std::chrono::duration<double>(clock_::now() - t).count();
            t = clock_::now();
            writecgif(s, theirs, tables);
            double b = std::chrono::duration<double>(clock_::now() - t).count();
            tours.push_back(a);
            ttheirs.push_back(b);
            sumours += a;
            sumtheirs += b;
        }
        double mo = median(tours), mt = median(ttheirs);
        double rc = double(ours.size()) / double(theirs.size());
        double rs = o3 > 0 ? double(ours.size()) / double(o3) : 0;
        printf("| %s | %zu | %zu | %zu | %ld | %.3f | %.3f | %.4f | %.4f | %.2f |\n", s.name.c_str(), s.frames.size(),
               ours.size(), theirs.size(), o3, rc, rs, 1000 * mo, 1000 * mt, mo / mt);
        fflush(stdout);
        vscgif.push_back(rc);
        if (o3 > 0)
            vsgifsicle.push_back(rs);
        times.push_back(mo / mt);
        ok = ok && rc <= 1.0;
    }
    if (!vscgif.empty())
        printf("\n%zu scenarios; median gifout / gifsicle -O3 %.3f (worst %.3f); gifout / cgif median %.3f, worst %.3f; "
               "time gifout / cgif median %.2f, worst %.2f; never larger than cgif: %s\n",
               vscgif.size(), median(vsgifsicle), *std::max_element(vsgifsicle.begin(), vsgifsicle.end()),
               median(vscgif), *std::max_element(vscgif.begin(), vscgif.end()), median(times),
               *std::max_element(times.begin(), times.end()), ok ? "yes" : "no");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
