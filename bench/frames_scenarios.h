// Animations for the optimiser's sizes and fixed costs: every frame the
// whole screen, made here with fixed seeds, each a shape an optimiser meets
// (sprites, gradients, camera noise, scrolling, small moving objects,
// palette cycling, local tables, transparency in the input, single frames
// and tiny pictures).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// One input frame. The pixels index the local table when there is one and the scenario's global
// table otherwise.
struct scenarioframe {
    std::vector<uint8_t> pixels;    // the whole screen, rows top to bottom
    std::vector<uint8_t> local;     // a table of its own (3 bytes an entry), or empty
    // The entry that is see-through in this frame, or -1 for none. It belongs to the frame, so the
    // same index can be a plain colour in the next one.
    int transparent = -1;
    unsigned delay = 4;
};

// A whole animation held in memory. Each frame's pixel count must be width * height; where global
// is empty, every frame brings a local table.
struct scenario {
    std::string name;
    int width = 320, height = 200;
    std::vector<uint8_t> global;    // 3 bytes an entry, a power of 2 of them, or empty
    std::vector<scenarioframe> frames;
};

namespace scenariodetail {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same table
// everywhere.
inline std::vector<uint8_t> randomtable(int entries, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> t(3 * size_t(entries));
    for (auto &v : t)
        v = uint8_t(rng());
    return t;
}

// Entries 0 .. n-1 a ramp from dark to light, the rest random.
inline std::vector<uint8_t> ramptable(int entries, int n, unsigned seed)
{
    auto t = randomtable(entries, seed);
    // Red rises, green falls and blue rises half as far: with n = 256, entry 0 is (0, 255, 0) and
    // entry 255 is (255, 0, 127). Neighbouring indexes therefore have neighbouring colours. The
    // max guards the division when n is 1.
    for (int i = 0; i < n; i++) {
        t[3 * size_t(i)] = uint8_t(i * 255 / std::max(1, n - 1));
        t[3 * size_t(i) + 1] = uint8_t(255 - i * 255 / std::max(1, n - 1));
        t[3 * size_t(i) + 2] = uint8_t(i * 127 / std::max(1, n - 1));
    }
    return t;
}

// A photo-like picture in 0 .. top: broad gradients and grain.
inline std::vector<uint8_t> photo(int width, int height, int top, unsigned seed)
{
    std::vector<uint8_t> p(size_t(width) * size_t(height));
    std::mt19937 rng(seed);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            double u = double(x) / width, w = double(y) / height;
            // The seed shifts one of the waves as well as the grain, so two seeds give different
            // pictures and not just different noise.
            double f = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * w + seed) + 0.15 * std::cos(9.0 * w - 3.0 * u);
            // The clamp matters when top is small: with top 13 the wave gives 0 .. 12 and the
            // grain widens that to -2 .. 14, which would leave the range at both ends.
            int v = int(f * top) + int(rng() % 5) - 2;
            p[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(v, 0, top));
        }
    return p;
}

// Parts outside the picture are clipped, and a width of 0 paints nothing, which the first frame of
// the progress bar relies on.
inline void fillrect(std::vector<uint8_t> &p, int width, int height, int x0, int y0, int w, int h, uint8_t v)
{
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); y++)
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); x++)
            p[size_t(y) * size_t(width) + size_t(x)] = v;
}

// Tests each pixel of the surrounding square, both against the screen and against the radius, so a
// centre near or past an edge is fine. The radius is inclusive: r = 6 is 13 pixels across.
inline void disc(std::vector<uint8_t> &p, int width, int height, int cx, int cy, int r, uint8_t v)
{
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++)
            if (x >= 0 && y >= 0 && x < width && y < height && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                p[size_t(y) * size_t(width) + size_t(x)] = v;
}

// An empty table given here means that the caller has to set local on every frame.
inline scenario make(const std::string &name, int width, int height, std::vector<uint8_t> global)
{
    scenario s;
    s.name = name;
    s.width = width;
    s.height = height;
    s.global = std::move(global);
    return s;
}

// Takes the pixels by value, so callers can pass a picture they go on drawing in. The frame starts
// with no local table and no transparent entry; callers add these afterwards.
inline scenarioframe frame(std::vector<uint8_t> pixels, unsigned delay = 4)
{
    scenarioframe f;
    f.pixels = std::move(pixels);
    f.delay = delay;
    return f;
}

}  // namespace scenariodetail

// Builds everything anew on each call, frames included, so callers should keep the result. Each
// block stands alone with its own seeds: adding or removing one leaves the others' pictures as
// they were.
inline std::vector<scenario> scenarios()
{
    using namespace scenariodetail;
    std::vector<scenario> all;
    const int W = 320, H = 200;
    const size_t N = size_t(W) * size_t(H);

    {   // The shape of a merged still: a local table of 256 entries, 2 used.
        scenario s = make("one frame, 2 of 256 local entries", W, H, {});
        std::vector<uint8_t> p(N);
        // A chessboard of 40 x 25 tiles. The two indexes lie far apart, so the table can't be
        // shortened without renumbering the pixels.
        for (size_t i = 0; i < N; i++)
            p[i] = ((i % W) / 40 + (i / W) / 25) % 2 ? 17 : 200;
        scenarioframe f = frame(p);
        f.local = randomtable(256, 3);
        // The same frame twice, so there is a repeat to be merged into one.
        s.frames = {f, f};
        all.push_back(s);
    }
    {
        scenario s = make("one frame, 2 of 256 global entries", W, H, randomtable(256, 4));
        std::vector<uint8_t> p(N);
        // Curved bands that get finer towards the lower right, which compress less easily than the
        // tiles above.
        for (size_t i = 0; i < N; i++)
            p[i] = ((i % W) * (i / W) / 97) % 2 ? 5 : 250;
        s.frames = {frame(p)};
        all.push_back(s);
    }
    {
        scenario s = make("1 x 1 picture", 1, 1, randomtable(2, 5));
        s.frames = {frame({1})};
        all.push_back(s);
    }
    {   // Every pixel changes in every frame.
        scenario s = make("gradient changing wholly, 64 frames", W, H, ramptable(256, 256, 6));
        for (int k = 0; k < 64; k++) {
            std::vector<uint8_t> p(N);
            // Each row has one index, which grows by 4 a frame and wraps at 256. After 64 frames
            // the pattern would be back at its start, so no two frames are equal.
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    p[size_t(y) * W + size_t(x)] = uint8_t((y + 4 * k) & 255);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // Two frames with transparent holes given.
        scenario s = make("2 frames, transparency given", 64, 48, ramptable(16, 15, 7));
        for (int k = 0; k < 2; k++) {
            std::vector<uint8_t> p(64 * 48);
            // The picture uses 0 .. 14 and only the holes use 15, so an opaque pixel can't turn
            // transparent by accident. k moves the holes: some pixels painted in the first frame
            // must be empty in the second, which in a GIF takes clearing, as a transparent pixel
            // leaves what is below it.
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 64; x++)
                    p[size_t(y) * 64 + size_t(x)] = (x / 8 + y / 6 + k) % 3 == 0 ? 15 : uint8_t((x + y + k) % 15);
            scenarioframe f = frame(p, 10);
            f.transparent = 15;
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // The same with 256 colours and a larger screen.
        scenario s = make("2 frames, transparency given, 256 colours", 160, 120, ramptable(256, 255, 7));
        for (int k = 0; k < 2; k++) {
            std::vector<uint8_t> p(160 * 120);
            // Again the remainder by 255 keeps the picture off the transparent entry, here with no
            // index of the table left over.
            for (int y = 0; y < 120; y++)
                for (int x = 0; x < 160; x++)
                    p[size_t(y) * 160 + size_t(x)] = (x / 8 + y / 6 + k) % 3 == 0 ? 255 : uint8_t((x + 2 * y + k) % 255);
            scenarioframe f = frame(p, 10);
            f.transparent = 255;
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {
        scenario s = make("sprites over a photo", W, H, ramptable(256, 220, 8));
        // The photo ends at 219, where the ramp ends too. The sprites use 220 .. 243, which have
        // random colours, so the two never share an entry.
        auto bg = photo(W, H, 219, 8);
        for (int k = 0; k < 60; k++) {
            auto p = bg;
            for (int sp = 0; sp < 8; sp++) {
                // The factor stays in 0.05 .. 0.95, which keeps the 16 pixel sprites inside the
                // screen; the loops below do no clipping.
                int x = int((W - 16) * (0.5 + 0.45 * std::sin(0.05 * k + sp)));
                int y = int((H - 16) * (0.5 + 0.45 * std::cos(0.07 * k + 2 * sp)));
                for (int dy = 0; dy < 16; dy++)
                    for (int dx = 0; dx < 16; dx++)
                        if ((dx + dy + sp) % 5 != 0)
                            p[size_t(y + dy) * W + size_t(x + dx)] = uint8_t(220 + sp * 3 + dx * 3 / 16);
            }
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("one small sprite on a flat background", W, H, ramptable(256, 250, 9));
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(N, 3);
            // The disc moves 4 pixels across a frame and is 13 wide. Old and new place can
            // overlap, and the part it left has to be painted over with the background.
            disc(p, W, H, 20 + k * 4, 100 + int(60 * std::sin(k * 0.2)), 6, 200);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("a ball bouncing over a gradient", W, H, ramptable(256, 250, 10));
        std::vector<uint8_t> bg(N);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                bg[size_t(y) * W + size_t(x)] = uint8_t(y * 199 / H);
        for (int k = 0; k < 60; k++) {
            auto p = bg;
            // The absolute sine makes the bounce: the height runs between 180 and 30 with a sharp
            // turn at the bottom. The index changes each frame, so even the pixels the ball covers
            // twice are not the same.
            disc(p, W, H, 30 + k * 4, 180 - int(std::fabs(std::sin(k * 0.15)) * 150), 12, uint8_t(220 + k % 4));
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("scrolling text", W, H, ramptable(256, 250, 11));
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(N, 1);
            for (int line = 0; line < H / 20; line++) {
                int y0 = line * 20 + 2, shift = k * 2 * (1 + line % 2);
                for (int x = 0; x < W; x++) {
                    // A letter is 12 pixels wide, in six columns of 2; column 5 is the gap and is
                    // skipped below.
                    int gx = x + shift, letter = gx / 12, col = gx % 12 / 2;
                    unsigned bits = unsigned(letter * 2654435761u + unsigned(line) * 97u) >> 7;
                    if (col >= 5 || letter % 7 == 6)
                        continue;
                    for (int row = 0; row < 7; row++)
                        if (bits >> (row * 5 + col) & 1)
                            for (int dy = 0; dy < 2; dy++)
                                p[size_t(y0 + row * 2 + dy) * W + size_t(x)] = uint8_t(200 + line % 4);
                }
            }
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("a photo panning by a pixel", W, H, ramptable(256, 220, 12));
        // 60 pixels wider than the screen, enough for each start from 0 to 59: the last window
        // ends at column 379 of 380.
        auto big = photo(W + 60, H, 219, 12);
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(N);
            // The content only shifts, but the grain shifts with it, so nearly the whole screen
            // differs pixel by pixel.
            for (int y = 0; y < H; y++)
                std::copy_n(&big[size_t(y) * (W + 60) + size_t(k)], W, &p[size_t(y) * W]);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("rotating gradient", W, H, ramptable(256, 200, 13));
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(N);
            // The angle grows by 0.04 a frame. The index stays within the 200 ramp entries, so
            // each frame is a smooth turn of the same colours.
            double a = 0.04 * k, c = std::cos(a), sn = std::sin(a);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    double u = (x - W / 2.0) / W, v = (y - H / 2.0) / H;
                    p[size_t(y) * W + size_t(x)] = uint8_t(std::clamp(int((u * c + v * sn + 0.75) / 1.5 * 199), 0, 199));
                }
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // A third of the pixels a step off in every frame.
        scenario s = make("camera noise, a third of the pixels", W, H, ramptable(256, 220, 14));
        auto bg = photo(W, H, 219, 14);
        for (int k = 0; k < 40; k++) {
            auto p = bg;
            // A new generator for each frame, and noise added to the still picture, not to the
            // last frame, so errors don't pile up.
            std::mt19937 rng(unsigned(k) * 31u + 1);
            for (auto &v : p) {
                unsigned r = rng();
                if (r % 3 == 0)
                    v = uint8_t(std::clamp(int(v) + (r >> 8 & 1 ? 1 : -1), 0, 219));
            }
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // Every pixel a little off: little is unchanged.
        scenario s = make("camera noise, every pixel", W, H, ramptable(256, 220, 15));
        // The top is 210, so that the noise of up to 2 steps ends at 212 and isn't flattened by
        // the upper limit.
        auto bg = photo(W, H, 210, 15);
        for (int k = 0; k < 40; k++) {
            auto p = bg;
            // The offset is one of -2 .. 2, so about one pixel in five keeps the background's
            // value.
            std::mt19937 rng(unsigned(k) * 17u + 3);
            for (auto &v : p)
                v = uint8_t(std::clamp(int(v) + int(rng() % 5) - 2, 0, 219));
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // A few levels, as a cheap sensor in a dark room.
        scenario s = make("camera noise, 16 levels", W, H, ramptable(16, 16, 16));
        auto bg = photo(W, H, 13, 16);
        for (int k = 0; k < 40; k++) {
            auto p = bg;
            // One pixel in four is picked, and a third of those draw an offset of 0, so about one
            // in six really moves.
            std::mt19937 rng(unsigned(k) * 7u + 5);
            for (auto &v : p)
                if (rng() % 4 == 0)
                    v = uint8_t(std::clamp(int(v) + int(rng() % 3) - 1, 0, 15));
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {
        scenario s = make("screen recording", W, H, ramptable(256, 250, 17));
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(N, 240);
            // Painted from back to front; the cursor and the clock come last and lie over the
            // text.
            fillrect(p, W, H, 0, 0, W, 12, 241);
            fillrect(p, W, H, 10, 20, W / 2, H * 2 / 3, 242);
            fillrect(p, W, H, W / 2 + 20, 30, W / 3, H / 2, 243);
            for (int i = 0; i < k * 3; i++) {
                // 40 characters a line, 4 pixels apart. The last column would end at 14 + 39 * 4 +
                // 3 = 173, past the limit of 170, and is left out by the test below.
                int x = 14 + i % 40 * 4, y = 24 + i / 40 * 8;
                if (y + 6 < 20 + H * 2 / 3 && x + 3 < 10 + W / 2)
                    fillrect(p, W, H, x, y, 3, 5, uint8_t(244 + i % 3));
            }
            // The cursor moves by (7, 5) and wraps before the edge: in frame 50 it is at x = 350 %
            // 312 = 38, y = 250 % 188 = 62.
            fillrect(p, W, H, k * 7 % (W - 8), k * 5 % (H - 12), 4, 10, 249);
            fillrect(p, W, H, W - 30, 2, (k / 10 % 10 + 1) * 2, 8, 248);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // The same pixels, the local table rotated each frame.
        scenario s = make("palette cycling, whole screen", W, H, {});
        std::vector<uint8_t> p(N);
        // Rings 3 pixels wide around the centre, numbered 0 .. 63 and then from 0 again.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                p[size_t(y) * W + size_t(x)] = uint8_t((int(std::hypot(x - W / 2, y - H / 2)) / 3) % 64);
        auto base = ramptable(64, 64, 18);
        for (int k = 0; k < 32; k++) {
            scenarioframe f = frame(p);
            f.local.resize(base.size());
            // Entry i takes the colour of entry i + k, so the colours travel one ring inwards a
            // frame while the indexes stay the same. A comparison of indexes alone would take all
            // the frames for equal.
            for (int i = 0; i < 64; i++)
                std::copy_n(&base[3 * size_t((i + k) % 64)], 3, &f.local[3 * size_t(i)]);
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // A waterfall of 8 cycling entries in a still scene.
        scenario s = make("palette cycling, a part", W, H, ramptable(256, 200, 19));
        auto bg = photo(W, H, 199, 19);
        for (int k = 0; k < 32; k++) {
            auto p = bg;
            // Here the table stays fixed and the pixels step through entries 200 .. 207, so the
            // frames repeat after 8. The 8 * 64 is a multiple of 8 and doesn't change the
            // remainder.
            for (int y = 40; y < 160; y++)
                for (int x = 140; x < 180; x++)
                    p[size_t(y) * W + size_t(x)] = uint8_t(200 + (y + 8 * 64 - k) % 8);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // Each frame quantized on its own: a 256-entry local table, 40 used.
        scenario s = make("local tables of 256, 40 used", W, H, {});
        for (int k = 0; k < 30; k++) {
            scenarioframe f = frame(photo(W, H, 39, unsigned(20 + k)));
            // The ramp doesn't depend on the seed, so the 40 entries in use are the same in every
            // table and only the 216 unused ones differ.
            f.local = ramptable(256, 40, unsigned(20 + k));
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // Local tables that the global table serves: the same colours.
        scenario s = make("local tables equal to the global one", W, H, ramptable(256, 220, 21));
        auto bg = photo(W, H, 219, 21);
        for (int k = 0; k < 40; k++) {
            auto p = bg;
            fillrect(p, W, H, k * 6, 80, 24, 24, uint8_t(230 + k % 8));
            scenarioframe f = frame(p);
            // A byte for byte copy, so the local table can be dropped without renumbering a pixel.
            f.local = s.global;
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // The global colours in another order in each frame's table.
        scenario s = make("local tables, the global reordered", W, H, ramptable(256, 220, 22));
        auto bg = photo(W, H, 219, 22);
        std::mt19937 rng(22);
        for (int k = 0; k < 40; k++) {
            std::vector<uint8_t> order(256);
            for (int i = 0; i < 256; i++)
                order[size_t(i)] = uint8_t(i);
            // The generator runs on, so each frame gets another order. The standard doesn't fix
            // how shuffle uses it, so the orders can differ between standard libraries.
            std::shuffle(order.begin(), order.end(), rng);
            auto p = bg;
            fillrect(p, W, H, 10 + k * 5, 30 + k * 2, 30, 20, uint8_t(230 + k % 8));
            scenarioframe f = frame(p);
            f.local.resize(768);
            // order[i] is the new place of colour i. The pixels below go through the same map, so
            // the colours shown don't change: if order[5] is 77, colour 5 moves to entry 77 and
            // the pixels of 5 become 77.
            for (int i = 0; i < 256; i++)
                std::copy_n(&s.global[3 * size_t(i)], 3, &f.local[3 * size_t(order[size_t(i)])]);
            for (auto &v : f.pixels)
                v = order[v];
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // A sticker: a figure on a transparent screen, moving.
        scenario s = make("a figure on transparency, moving", 160, 160, ramptable(32, 31, 23));
        for (int k = 0; k < 40; k++) {
            // Starts wholly transparent; entry 31 lies just past the ramp and the discs don't use
            // it.
            std::vector<uint8_t> p(160 * 160, 31);
            disc(p, 160, 160, 80 + int(40 * std::sin(k * 0.3)), 80, 30, uint8_t(k % 3));
            // Drawn second, and near enough to the centre to lie wholly within the large disc. As
            // both move, the pixels they leave have to become transparent again.
            disc(p, 160, 160, 70 + int(40 * std::sin(k * 0.3)), 70, 6, 20);
            scenarioframe f = frame(p);
            f.transparent = 31;
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // Holes that open and close over a picture.
        scenario s = make("transparent holes coming and going", W, H, ramptable(128, 127, 24));
        auto bg = photo(W, H, 126, 24);
        for (int k = 0; k < 30; k++) {
            auto p = bg;
            // One tile in four is a hole, and the holes move to other tiles with each k.
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if ((x / 20 + y / 20 + k) % 4 == 0)
                        p[size_t(y) * W + size_t(x)] = 127;
            scenarioframe f = frame(p);
            // In every fifth frame, from k = 4 on, nothing is transparent and the same index 127
            // is an ordinary colour. An optimiser that carried the transparent index over from the
            // frame before would show holes there.
            f.transparent = k % 5 == 4 ? -1 : 127;
            s.frames.push_back(f);
        }
        all.push_back(s);
    }
    {   // Two colours: a blinking cursor after a growing line of text.
        scenario s = make("2 colours, typing and a blinking cursor", W, H, {0, 0, 0, 255, 255, 255});
        // Lives across the frames: the text builds up in p, while the cursor goes only into the
        // copy q and leaves no trace.
        std::vector<uint8_t> p(N, 0);
        std::mt19937 rng(25);
        for (int k = 0; k < 60; k++) {
            int col = k / 2 % 50, line = k / 100;
            // A new letter every second frame, with col moving on at the same pace.
            if (k % 2 == 0)
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 5; x++)
                        p[size_t(20 + line * 10 + y) * W + size_t(10 + col * 6 + x)] = uint8_t(rng() % 3 == 0);
            auto q = p;
            // On for two frames and off for two. It stands at 16 + col * 6, just after the letter
            // in column col.
            if (k % 4 < 2)
                fillrect(q, W, H, 16 + col * 6, 20 + line * 10, 2, 8, 1);
            s.frames.push_back(frame(q, 25));
        }
        all.push_back(s);
    }
    {   // 16 colours: a game of life on a small board.
        scenario s = make("game of life, 16 colours", 128, 96, ramptable(16, 16, 26));
        std::vector<uint8_t> cells(128 * 96);
        std::mt19937 rng(26);
        for (auto &c : cells)
            c = rng() % 3 == 0;
        for (int k = 0; k < 60; k++) {
            std::vector<uint8_t> p(cells.size());
            // Live cells are coloured by their column, in eight bands of 16 numbered 1 .. 8; dead
            // ones are 0.
            for (size_t i = 0; i < cells.size(); i++)
                p[i] = cells[i] ? uint8_t(1 + (i % 128) / 16) : 0;
            s.frames.push_back(frame(p, 8));
            // The counts read cells and the results go into next. Writing in place would let cells
            // already updated count for their neighbours.
            auto next = cells;
            for (int y = 0; y < 96; y++)
                for (int x = 0; x < 128; x++) {
                    int n = 0;
                    // The edges are joined. Adding the size before the remainder keeps it from
                    // going negative: above row 0 comes (0 - 1 + 96) % 96 = 95.
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++)
                            if (dx || dy)
                                n += cells[size_t((y + dy + 96) % 96) * 128 + size_t((x + dx + 128) % 128)];
                    uint8_t &c = next[size_t(y) * 128 + size_t(x)];
                    // Three neighbours make a cell live, two leave it as it was, and any other
                    // number kills it.
                    c = n == 3 || (n == 2 && cells[size_t(y) * 128 + size_t(x)]);
                }
            cells = next;
        }
        all.push_back(s);
    }
    {   // A clock: a few segments change once a frame.
        scenario s = make("a clock ticking", W, H, ramptable(256, 250, 27));
        auto bg = photo(W, H, 199, 27);
        static const uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        for (int k = 0; k < 60; k++) {
            auto p = bg;
            // The number shown runs from 1000 to 1059, so mostly just the last digit changes, and
            // the tens every tenth frame.
            int t = 1000 + k;
            // The remainder gives the last digit first, so d = 0 is drawn rightmost, at x = 272.
            // Each set bit of a digit's entry draws one bar, 5 rows below the one before it.
            for (int d = 0; d < 4; d++, t /= 10)
                for (int seg = 0; seg < 7; seg++)
                    if (segments[t % 10] >> seg & 1)
                        fillrect(p, W, H, 200 + (3 - d) * 24 + (seg % 2) * 10, 150 + seg * 5, 12, 3, 250);
            s.frames.push_back(frame(p, 100));
        }
        all.push_back(s);
    }
    {   // Brightness ramps down: every pixel a step darker each frame.
        scenario s = make("a fade to black", W, H, ramptable(256, 256, 28));
        auto bg = photo(W, H, 255, 28);
        for (int k = 0; k < 32; k++) {
            auto p = bg;
            // Scaled from the original, not from the last frame, so rounding doesn't add up. k = 0
            // changes nothing and k = 31 brings every pixel to index 0.
            for (auto &v : p)
                v = uint8_t(v * (31 - k) / 31);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // The other way: the first frames show few of the colours to come.
        scenario s = make("a fade in from black", W, H, ramptable(256, 256, 32));
        auto bg = photo(W, H, 255, 32);
        for (int k = 0; k < 32; k++) {
            auto p = bg;
            // The first frame is all index 0, and the full range is reached only at k = 31. A
            // table built from the first frames would lack most of the later entries.
            for (auto &v : p)
                v = uint8_t(v * k / 31);
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // Photos held for a while, each shown twice in a row.
        scenario s = make("a slideshow, frames repeated", W, H, ramptable(256, 250, 29));
        for (int k = 0; k < 12; k++) {
            // The seed changes with every second k, so six photos fill the twelve frames.
            auto p = photo(W, H, 249, unsigned(29 + k / 2));
            s.frames.push_back(frame(p, 200));
        }
        all.push_back(s);
    }
    {   // A plasma: smooth, every pixel changing.
        scenario s = make("plasma", 160, 100, ramptable(256, 256, 30));
        for (int k = 0; k < 40; k++) {
            std::vector<uint8_t> p(160 * 100);
            for (int y = 0; y < 100; y++)
                for (int x = 0; x < 160; x++) {
                    // Three waves, each within -1 .. 1, so v + 3 is in 0 .. 6 and times 42.5 gives
                    // 0 .. 255, the whole table.
                    double v = std::sin(x * 0.06 + k * 0.2) + std::sin(y * 0.08 - k * 0.15) +
                               std::sin((x + y) * 0.04 + k * 0.1);
                    p[size_t(y) * 160 + size_t(x)] = uint8_t(int((v + 3) * 42.5) & 255);
                }
            s.frames.push_back(frame(p));
        }
        all.push_back(s);
    }
    {   // A progress bar growing over a still, few colours used.
        scenario s = make("a progress bar, 4 of 256 entries", W, H, randomtable(256, 31));
        std::vector<uint8_t> p(N, 7);
        fillrect(p, W, H, 20, 90, 280, 20, 9);
        for (int k = 0; k < 40; k++) {
            // The bar only grows, so p is kept from frame to frame. At k = 0 its width is 0 and
            // nothing is drawn; at k = 39 it is 273 and ends at 295, inside the frame's edge at
            // 300. The pixels use entries 7, 9 and 11.
            fillrect(p, W, H, 22, 92, k * 7, 16, 11);
            s.frames.push_back(frame(p, 5));
        }
        all.push_back(s);
    }
    return all;
}
