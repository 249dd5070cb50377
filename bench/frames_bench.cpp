// Streams of frames: gifout (gifbegin, gifaddframe, gifend) against cgif
// (cgif_newgif, cgif_addframe, cgif_close through its write callback) on
// animations made here, 320 x 200 and 1920 x 1080, and for size against
// gifsicle -O3 run on cgif's optimised file.  Each animation is written
// optimised (gifout's optimize 1; cgif's CGIF_FRAME_GEN_USE_TRANSPARENCY |
// CGIF_FRAME_GEN_USE_DIFF_WINDOW) and plain (optimize 0; no flags).  cgif
// takes whole screens only, so both get every frame as the whole screen,
// with a table of the entries used (cgif needs a free entry for its
// transparent index).
//
// The frames are made while the encoders run, one at a time, and only the
// encoders' calls are timed.  Each encoder writes to a file of its own
// through a buffer set up before the count, and the heap each asks for is
// counted (peak: most bytes held at once).  Before the timing, gifout's
// streams of the small animations are read back with giflib, composed and
// compared with the frames given; the run stops if they differ.
//
// Then the question of worker threads: the same streams written by 1, 2 and
// 4 threads at once, each its own stream, which bounds what compressing
// frames on worker threads could gain.
//
//   frames_bench [--quick | --large] [NAME]   (320 x 200 only, 1920 x 1080
//   only; only the animations whose name holds NAME)
#include <cgif.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gifanimation.h"
#include "runprogram.h"
#include "gifout.h"
#include "gifout_alloccount.h"

namespace {

// Every index a maker writes has to stay below this, because cgif is given only this many entries.
// The highest one drawn is 249, the cursor of the screen recording; the sprites reach 220 + 7 * 3
// + 2 = 243.
constexpr int colors = 250;   // entries used: a free one is left for cgif's transparent index

using framemaker = std::function<void(int frame, std::vector<uint8_t> &pixels)>;

// One test film, whose frames are made on demand. A maker's result depends on the frame number
// alone, so checkstream can ask for the same frames again and several threads can call it at once.
struct benchanimation {
    std::string name;
    int width, height, frames;
    framemaker make;
};

// A photo-like background: broad gradients and grain, in 0 .. colors - 1.
std::vector<uint8_t> photo(int width, int height, unsigned seed)
{
    // The picture is the same for the same size and seed.
    std::vector<uint8_t> p(size_t(width) * size_t(height));
    std::mt19937 rng(seed);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Positions are fractions of the screen, so the gradients keep their shape at both
            // sizes and only the grain stays one pixel fine.
            double u = double(x) / width, w = double(y) / height;
            // The two waves add at most 0.45 either way, so f lies in 0.05 .. 0.95 and the index,
            // grain included, in about 8 .. 192. The clamp to 219 keeps the background below entry
            // 220, where the sprites begin.
            double f = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * w) + 0.15 * std::cos(9.0 * w - 3.0 * u);
            int v = int(f * 200.0) + int(rng() % 5) - 2;
            p[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(v, 0, 219));
        }
    return p;
}

// The loop bounds clip the rectangle to the picture, so it may stick out on any side; a width or
// height of 0 paints nothing.
void fillrect(std::vector<uint8_t> &p, int width, int height, int x0, int y0, int w, int h, uint8_t v)
{
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); y++)
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); x++)
            p[size_t(y) * size_t(width) + size_t(x)] = v;
}

// The makers outlive this call, so they capture by value. For the background that copies a shared
// pointer, not the picture: it lives as long as some maker holds it, and the makers only read it.
std::vector<benchanimation> animations(int width, int height, int frames)
{
    std::vector<benchanimation> all;
    // Objects grow with the screen: 1 at 320 wide, 6 at 1920.
    const int scale = std::max(1, width / 320);
    auto background = std::make_shared<std::vector<uint8_t>>(photo(width, height, 7));

    all.push_back({"sprites over a photo", width, height, frames, [=](int k, std::vector<uint8_t> &p) {
                       // Copying the whole background wipes the last frame's sprites and also
                       // sizes the buffer, which some callers pass in empty.
                       p = *background;
                       for (int s = 0; s < 8; s++) {
                           int side = 16 * scale;
                           // The factor stays in 0.05 .. 0.95, so a sprite never leaves the screen
                           // and the loops below need no clipping. At 320 wide and side 16, x runs
                           // from 15 to 288, and the right edge is at most 304.
                           int x = int((width - side) * (0.5 + 0.45 * std::sin(0.05 * k + s)));
                           int y = int((height - side) * (0.5 + 0.45 * std::cos(0.07 * k + 2 * s)));
                           for (int dy = 0; dy < side; dy++)
                               for (int dx = 0; dx < side; dx++)
                                   if ((dx / scale + dy / scale + s) % 5 != 0)
                                       p[size_t(y + dy) * size_t(width) + size_t(x + dx)] = uint8_t(220 + s * 3 + dx * 3 / side);
                       }
                   }});

    // Glyphs of a made-up font: 5 x 7 cells from a fixed pattern per letter.
    all.push_back({"scrolling text", width, height, frames, [=](int k, std::vector<uint8_t> &p) {
                       // Like the other makers, this one must set the size and every pixel, since
                       // the buffer may be empty or hold the frame before.
                       p.assign(size_t(width) * size_t(height), 1);
                       // A letter takes six cells across, five drawn and one of gap, and a line
                       // takes ten cells down. That gives 10 lines at 320 x 200 and 9 at 1920 x
                       // 1080.
                       const int cell = 2 * scale, glyph = 6 * cell, lines = height / (10 * cell);
                       for (int line = 0; line < lines; line++) {
                           int y0 = line * 10 * cell + cell;
                           // Even lines move 2 * scale pixels a frame and odd ones twice that, so
                           // no single shift of the whole screen describes the motion.
                           int shift = k * 2 * scale * (1 + line % 2);
                           for (int x = 0; x < width; x++) {
                               int gx = x + shift, letter = gx / glyph, col = gx % glyph / cell;
                               unsigned bits = unsigned(letter * 2654435761u + unsigned(line) * 97u) >> 7;
                               // Column 5 is the gap between letters, and every seventh letter is
                               // left blank like a space between words.
                               if (col >= 5 || letter % 7 == 6)
                                   continue;
                               for (int row = 0; row < 7; row++)
                                   if (bits >> (row * 5 + col) & 1)
                                       for (int dy = 0; dy < cell; dy++)
                                           p[size_t(y0 + row * cell + dy) * size_t(width) + size_t(x)] = uint8_t(200 + line % 4);
                           }
                       }
                   }});

    all.push_back({"rotating gradient", width, height, frames, [=](int k, std::vector<uint8_t> &p) {
                       p.resize(size_t(width) * size_t(height));
                       double a = 0.04 * k, c = std::cos(a), s = std::sin(a);
                       for (int y = 0; y < height; y++)
                           for (int x = 0; x < width; x++) {
                               double u = (x - width / 2.0) / width, v = (y - height / 2.0) / height;
                               // With u and v within 0.5 of zero, the rotated sum stays within
                               // 0.7072 of zero, so t lies in about 0.028 .. 0.972 and the index
                               // in 5 .. 193.
                               double t = (u * c + v * s + 0.75) / 1.5;
                               p[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(int(t * 199), 0, 199));
                           }
                   }});

    all.push_back({"camera noise", width, height, frames, [=](int k, std::vector<uint8_t> &p) {
                       p = *background;
                       // Seeding from the frame number gives frame k the same noise whenever it is
                       // made. A generator running on from frame to frame would make checkstream
                       // compare against other pictures.
                       std::mt19937 rng(unsigned(k) * 31u + 1);
                       for (auto &v : p) {
                           // One draw serves twice: the remainder by 3 picks the pixel, and bit 8
                           // picks the direction. The step is taken from the background and not
                           // from the last frame, so the noise doesn't drift.
                           unsigned r = rng();
                           if (r % 3 == 0)   // a third of the pixels a step off, as a sensor's noise
                               v = uint8_t(std::clamp(int(v) + (r >> 8 & 1 ? 1 : -1), 0, 219));
                       }
                   }});

    all.push_back({"screen recording", width, height, frames, [=](int k, std::vector<uint8_t> &p) {
                       // Windows, a text being typed, a moving cursor, a clock.
                       p.assign(size_t(width) * size_t(height), 240);
                       // Later rectangles cover earlier ones, so the order is the stacking order:
                       // title bar, windows, text, cursor, clock.
                       fillrect(p, width, height, 0, 0, width, 12 * scale, 241);
                       fillrect(p, width, height, 10 * scale, 20 * scale, width / 2, height * 2 / 3, 242);
                       fillrect(p, width, height, width / 2 + 20 * scale, 30 * scale, width / 3, height / 2, 243);
                       // Three more characters in each frame. All of them are drawn again from the
                       // first, since the screen was wiped.
                       int typed = k * 3;
                       for (int i = 0; i < typed; i++) {
                           int line = i / 40, col = i % 40;
                           int x = 14 * scale + col * 4 * scale, y = 24 * scale + line * 8 * scale;
                           // Characters that would cross the window's edge are skipped. At 320 x
                           // 200 the limit is 170: column 38 ends at 14 + 38 * 4 + 3 = 169 and is
                           // drawn, column 39 would reach 173 and is not.
                           if (y + 6 * scale < 20 * scale + height * 2 / 3 && x + 3 * scale < 10 * scale + width / 2)
                               fillrect(p, width, height, x, y, 3 * scale, 5 * scale, uint8_t(244 + i % 3));
                       }
                       // The remainders make the cursor jump back to the start before it can cross
                       // the right or bottom edge.
                       int cx = (k * 7 * scale) % (width - 8 * scale), cy = (k * 5 * scale) % (height - 12 * scale);
                       fillrect(p, width, height, cx, cy, 4 * scale, 10 * scale, 249);
                       // The clock is a bar that changes only once in ten frames, from 2 * scale
                       // to 20 * scale wide.
                       fillrect(p, width, height, width - 30 * scale, 2 * scale, (k / 10 % 10 + 1) * 2 * scale, 8 * scale, 248);
                   }});
    return all;
}

// Filled once in main, before any encoder runs, and only read after that; the threads of
// streamsperthread share it without a lock. The bytes past the first 3 * colors stay zero.
uint8_t palette[768];

// A file to write, with a buffer set up before the heap is counted.
struct outfile {
    FILE *f = nullptr;
    // The stream uses this memory directly until it is closed, so the vector must not be resized
    // and the struct must outlive the call to closeout.
    std::vector<char> buffer = std::vector<char>(1 << 20);
    std::string path;
};

// The buffer has to be set before the first read or write on the stream. Setting it here also
// keeps the C library from allocating one of its own while the heap is counted.
bool openout(outfile &o, const std::string &path)
{
    o.path = path;
    o.f = fopen(path.c_str(), "wb");
    return o.f && setvbuf(o.f, o.buffer.data(), _IOFBF, o.buffer.size()) == 0;
}

// Closing comes first because it writes out what is still in the buffer; a size taken earlier
// could miss up to 1 MiB. Returns -1 when the size can't be read.
long closeout(outfile &o)
{
    fclose(o.f);
    struct stat st;
    return stat(o.path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// The context is the FILE that was handed to gifbegin. A short write counts as a failure, not only
// a write of nothing.
int towrite(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, static_cast<FILE *>(context)) == count ? 0 : gifwritefailed;
}

int tocgif(void *context, const uint8_t *bytes, const size_t count)
{
    return fwrite(bytes, 1, count, static_cast<FILE *>(context)) == count ? 0 : -1;
}

// The result of one encoder on one animation. ok stays false on every early return, so the other
// fields count only when it is true.
struct run {
    double seconds = 0;   // in the encoder's calls
    long bytes = 0;
    size_t peak = 0;
    bool ok = false;
};

using clock_ = std::chrono::steady_clock;

double since(clock_::time_point t)
{
    return std::chrono::duration<double>(clock_::now() - t).count();
}

run rungifout(const benchanimation &a, bool optimize, const std::string &path)
{
    run r;
    outfile o;
    if (!openout(o, path))
        return r;
    // Allocated at full size before allocstart, so neither this buffer nor the makers, which then
    // fit their frames into it, add to the encoder's heap figure.
    std::vector<uint8_t> pixels(size_t(a.width) * size_t(a.height));
    gifscreen screen{int16_t(a.width), int16_t(a.height), 8, palette, 0, 0, int16_t(optimize)};
    allocstart();
    auto t = clock_::now();
    gifstream *stream = nullptr;
    int16_t result = gifbegin(&stream, &screen, towrite, o.f);
    r.seconds += since(t);
    for (int k = 0; result == 0 && k < a.frames; k++) {
        a.make(k, pixels);
        // The braces zero the fields that are not set below.
        gifframe f{};
        f.width = int16_t(a.width), f.height = int16_t(a.height), f.pixels = pixels.data(), f.delay = 4;
        // The clock starts again after the frame is made, which leaves the making out of the sum.
        t = clock_::now();
        result = gifaddframe(stream, &f);
        r.seconds += since(t);
    }
    t = clock_::now();
    // A stream that was begun is ended even after a failed frame. The first error is the one kept;
    // gifend's own result counts only when all went well before.
    if (stream) {
        int16_t e = gifend(stream);
        result = result ? result : e;
    }
    r.seconds += since(t);
    allocstats s = allocstop();
    r.peak = s.peak;
    r.bytes = closeout(o);
    r.ok = result == 0;
    return r;
}

run runcgif(const benchanimation &a, bool optimize, const std::string &path)
{
    run r;
    outfile o;
    if (!openout(o, path))
        return r;
    std::vector<uint8_t> pixels(size_t(a.width) * size_t(a.height));
    // The braces zero the fields left unset. cgif is told of 250 entries only, although the table
    // behind the pointer has room for 256.
    CGIF_Config config{};
    config.pGlobalPalette = palette;
    config.numGlobalPaletteEntries = colors;
    config.attrFlags = CGIF_ATTR_IS_ANIMATED;
    config.width = uint16_t(a.width);
    config.height = uint16_t(a.height);
    config.numLoops = CGIF_INFINITE_LOOP;
    config.pWriteFn = tocgif;
    config.pContext = o.f;
    allocstart();
    auto t = clock_::now();
    CGIF *gif = cgif_newgif(&config);
    r.seconds += since(t);
    bool ok = gif != nullptr;
    for (int k = 0; ok && k < a.frames; k++) {
        a.make(k, pixels);
        CGIF_FrameConfig frame{};
        frame.pImageData = pixels.data();
        frame.delay = 4;
        // For plain output genFlags stays 0 from the braces above.
        if (optimize)
            frame.genFlags = CGIF_FRAME_GEN_USE_TRANSPARENCY | CGIF_FRAME_GEN_USE_DIFF_WINDOW;
        t = clock_::now();
        ok = cgif_addframe(gif, &frame) == CGIF_OK;
        r.seconds += since(t);
    }
    t = clock_::now();
    // cgif_close stands first in the condition so that it runs even when a frame failed; with ok
    // in front it would be skipped.
    if (gif)
        ok = cgif_close(gif) == CGIF_OK && ok;
    r.seconds += since(t);
    allocstats s = allocstop();
    r.peak = s.peak;
    r.bytes = closeout(o);
    r.ok = ok;
    return r;
}

// Returns -1 when the program fails or its output can't be found. main then prints a dash and
// leaves the row out of the median.
long gifsicleO3(const std::string &in, const std::string &out)
{
    if (runprogram("/usr/bin/gifsicle", {"-O3", in, "-o", out}).status != 0)
        return -1;
    struct stat st;
    return stat(out.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::string readall(const std::string &path)
{
    std::string s;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

// gifout's stream shows the frames given (identical ones in a row as one).
bool checkstream(const benchanimation &a, const std::string &path)
{
    // Both films are held decoded in memory as a whole, which is bearable at 320 x 200; main
    // doesn't call this for the large size.
    std::string bytes = readall(path);
    decodedanimation d = decodeanimation(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    if (!d.ok)
        return false;
    std::vector<shownframe> want;
    std::vector<uint8_t> pixels;
    for (int k = 0; k < a.frames; k++) {
        a.make(k, pixels);
        shownframe f;
        f.delay = 4;
        // Colours are compared, not indexes, because a stream may number its entries differently
        // or use a transparent one and still show the same picture.
        for (uint8_t v : pixels)
            f.picture.push_back(showncolor(&palette[3 * v]));
        want.push_back(std::move(f));
    }
    // Both sides are merged, since an encoder may store equal neighbours as one longer frame. The
    // delays are compared below as well, so time lost in such a merge is noticed.
    auto got = mergeframes(d.shown());
    want = mergeframes(want);
    if (got.size() != want.size())
        return false;
    for (size_t k = 0; k < got.size(); k++)
        if (got[k].picture != want[k].picture || got[k].delay != want[k].delay)
            return false;
    return true;
}

std::string kib(size_t bytes)
{
    char s[32];
    snprintf(s, sizeof s, "%.0f KiB", double(bytes) / 1024);
    return s;
}

std::string bytestext(long bytes)
{
    // 5,000,000 bytes print as 4883 KiB and 20,000,000 as 19.1 MiB.
    char s[32];
    if (bytes >= 10 * 1024 * 1024)
        snprintf(s, sizeof s, "%.1f MiB", double(bytes) / 1048576);
    else
        snprintf(s, sizeof s, "%.0f KiB", double(bytes) / 1024);
    return s;
}

// Independent streams written by threads at once: the throughput of n
// threads against one.
double streamsperthread(const benchanimation &a, int threads, const std::string &dir)
{
    // The result is the wall time for all the streams together, the making of the frames and the
    // starting of the threads included. The caller turns it into throughput.
    auto t = clock_::now();
    std::vector<std::thread> pool;
    // i is captured by value because the loop changes it while earlier threads run. The references
    // to a and dir hold because every thread is joined before the return.
    for (int i = 0; i < threads; i++)
        pool.emplace_back([&, i] {
            std::vector<uint8_t> pixels;
            gifscreen screen{int16_t(a.width), int16_t(a.height), 8, palette, 0, 0, 1};
            gifstream *stream = nullptr;
            FILE *f = fopen((dir + "/thread" + std::to_string(i) + ".gif").c_str(), "wb");
            gifbegin(&stream, &screen, towrite, f);
            for (int k = 0; k < a.frames; k++) {
                a.make(k, pixels);
                gifframe fr{};
                fr.width = int16_t(a.width), fr.height = int16_t(a.height), fr.pixels = pixels.data(), fr.delay = 4;
                gifaddframe(stream, &fr);
            }
            gifend(stream);
            fclose(f);
        });
    for (auto &th : pool)
        th.join();
    return since(t);
}

}  // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    bool large = argc > 1 && std::string(argv[1]) == "--large";
    std::string only = argc > 2 ? argv[2] : "";
    // A fixed seed gives the same colours in every run, so sizes can be compared between runs.
    std::mt19937 rng(99);
    for (int i = 0; i < 3 * colors; i++)
        palette[i] = uint8_t(rng());
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp writes the final name into the string it is given, so it needs a buffer that can be
    // changed.
    std::string dirtemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/frames_bench.XXXXXX";
    const char *dirname = mkdtemp(dirtemplate.data());
    if (!dirname) {
        perror("mkdtemp");
        return 1;
    }
    std::string dir = dirname;

    struct sizecase {
        int width, height, frames;
    };
    // Never left empty: the two options are both read from the first argument, so at most one of
    // them is set. The use of sizes.back() further down relies on this.
    std::vector<sizecase> sizes;
    if (!large)
        sizes.push_back({320, 200, 120});
    if (!quick)
        sizes.push_back({1920, 1080, 100});

    printf("| animation | size | mode | gifout ms/frame | cgif ms/frame | speed | gifout bytes | cgif bytes | "
           "gifsicle -O3 of cgif | gifout / cgif | gifout / gifsicle | gifout heap | cgif heap |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<double> oursize_vs_gifsicle;
    bool allgood = true;
    for (const sizecase &s : sizes)
        for (const benchanimation &a : animations(s.width, s.height, s.frames))
            for (bool optimize : {true, false}) {
                // An empty NAME is found in every name, so without one nothing is skipped.
                if (a.name.find(only) == std::string::npos)
                    continue;
                std::string ours = dir + "/gifout.gif", theirs = dir + "/cgif.gif", squeezed = dir + "/gifsicle.gif";
                run g = rungifout(a, optimize, ours);
                if (g.ok && s.width <= 320 && !checkstream(a, ours)) {
                    fprintf(stderr, "%s %dx%d: gifout's stream shows other pictures\n", a.name.c_str(), s.width, s.height);
                    return 1;
                }
                run c = runcgif(a, optimize, theirs);
                if (!g.ok || !c.ok) {
                    fprintf(stderr, "%s: an encoder failed (gifout %d, cgif %d)\n", a.name.c_str(), g.ok, c.ok);
                    return 1;
                }
                // gifsicle gets cgif's file from just now; the plain run that follows writes over
                // that file.
                long o3 = optimize ? gifsicleO3(theirs, squeezed) : -1;
                char line[512];
                double gms = 1000 * g.seconds / a.frames, cms = 1000 * c.seconds / a.frames;
                // The speed is cgif's time over gifout's, so above 1 gifout is the faster. The
                // gifsicle ratio is cut to five characters: 0.912345 prints as 0.912.
                snprintf(line, sizeof line, "| %s | %dx%d | %s | %.2f | %.2f | %.2fx | %s | %s | %s | %.3f | %s | %s | %s |",
                         a.name.c_str(), s.width, s.height, optimize ? "optimised" : "plain", gms, cms, cms / gms,
                         bytestext(g.bytes).c_str(), bytestext(c.bytes).c_str(), o3 > 0 ? bytestext(o3).c_str() : "-",
                         double(g.bytes) / double(c.bytes),
                         o3 > 0 ? std::to_string(double(g.bytes) / double(o3)).substr(0, 5).c_str() : "-",
                         kib(g.peak).c_str(), kib(c.peak).c_str());
                puts(line);
                fflush(stdout);
                if (optimize && o3 > 0)
                    oursize_vs_gifsicle.push_back(double(g.bytes) / double(o3));
                // One slower row is enough to turn the verdict to no. Size counts in the optimised
                // rows only.
                allgood = allgood && gms < cms && (!optimize || g.bytes <= c.bytes);
            }
    std::sort(oursize_vs_gifsicle.begin(), oursize_vs_gifsicle.end());
    // For an odd count this is the middle one, index 2 of 5. For an even count the next step
    // averages it with its lower neighbour: of 4, indexes 1 and 2. With no ratios it stays 0.
    double median = oursize_vs_gifsicle.empty() ? 0 : oursize_vs_gifsicle[oursize_vs_gifsicle.size() / 2];
    if (oursize_vs_gifsicle.size() % 2 == 0 && !oursize_vs_gifsicle.empty())
        median = (oursize_vs_gifsicle[oursize_vs_gifsicle.size() / 2 - 1] + median) / 2;
    printf("\nmedian size against gifsicle -O3 (optimised): %.3f; faster than cgif everywhere and, optimised, "
           "no larger: %s\n", median, allgood ? "yes" : "no");

    // Worker threads: n streams at once against one.
    benchanimation a = animations(sizes.back().width, sizes.back().height, quick ? 60 : 30)[0];
    double one = streamsperthread(a, 1, dir);
    printf("\nindependent optimised streams (%s %dx%d, %d frames) at once:", a.name.c_str(), a.width, a.height, a.frames);
    for (int n : {2, 4}) {
        double t = streamsperthread(a, n, dir);
        // n streams in t seconds against one stream in one second count: if one takes 2 s and four
        // together take 2.5 s, that is 4 * 2 / 2.5 = 3.2 times.
        printf(" %d threads %.2fx the throughput of one;", n, n * one / t);
    }
    printf("\n");
    // A directory that can't be removed doesn't turn a finished run into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
