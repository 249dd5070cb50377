// The animations the gifout tests write: a table of cases over the features
// of a stream of frames, a sprite moving over a background, and random
// sequences for the optimiser.
#pragma once

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "encodersupport.h"

// Where two runs of shown frames differ, for a failure's message.
inline std::string describe(const std::vector<shownframe> &got, const std::vector<shownframe> &want)
{
    // The text opens with both counts, so a list that is too short or too long shows even when
    // every frame in common agrees. With nothing different the result is the counts alone, such as
    // "frames: 3 shown, 3 wanted".
    std::string s = "frames: " + std::to_string(got.size()) + " shown, " + std::to_string(want.size()) + " wanted";
    // Only the frames both lists have are compared. The extra ones of the longer list are told by
    // the counts.
    for (size_t k = 0; k < got.size() && k < want.size(); k++) {
        if (got[k].delay != want[k].delay)
            s += "; frame " + std::to_string(k) + " delay " + std::to_string(got[k].delay) + " not " +
                 std::to_string(want[k].delay);
        if (got[k].picture != want[k].picture) {
            size_t i = 0;
            // This has no bound of its own: it stops because the pictures were just found to
            // differ, and it counts on both having the same number of pixels.
            while (got[k].picture[i] == want[k].picture[i])
                i++;
            s += "; frame " + std::to_string(k) + " differs first at pixel " + std::to_string(i);
        }
    }
    return s;
}

// The fields not passed here (delay, disposal, transparent, interlaced) keep the defaults of
// rawframe, and callers set them on the result. Callers pass the colours even when the frame uses
// the global table, and local alone says which table is meant.
inline rawframe makeframe(int left, int top, int width, int height, const bytes &colors, bool local,
                          std::vector<uint8_t> pixels)
{
    rawframe f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.colors = colors;
    f.localtable = local;
    f.pixels = std::move(pixels);
    return f;
}

// Narrows what makepicture returns to one byte a pixel. The values are indexes into a colour
// table, so bits may be at most 8, and it should match the bits of the table the frame is given.
inline std::vector<uint8_t> patternpixels(pattern kind, int width, int height, int bits, unsigned seed)
{
    auto p = makepicture(kind, width, height, bits, seed);
    return std::vector<uint8_t>(p.begin(), p.end());
}

// Two whole-screen frames of a global table.
inline animation twoframes(int16_t width, int16_t height, int bits, unsigned seed)
{
    animation a;
    a.width = width;
    a.height = height;
    a.global = makecolormap(bits, seed);
    // The two pictures take seed and seed + 1, so they are drawn separately but share one table.
    // Callers can repeat or retime them to get runs of equal frames.
    for (int k = 0; k < 2; k++)
        a.frames.push_back(makeframe(0, 0, width, height, a.global, false,
                                     patternpixels(pattern::random, width, height, bits, seed + unsigned(k))));
    return a;
}

// In pixels. The path in movingsprite is wrapped by the screen's size less this, so both sides of
// the screen must be larger than 12.
constexpr int spriteside = 12;

// A square sprite of a few colours moving across a smooth background, each
// frame the whole screen.
inline animation movingsprite(int16_t width, int16_t height, int frames, unsigned seed)
{
    animation a;
    a.width = width;
    a.height = height;
    a.global = makecolormap(8, seed);
    a.loops = 0;
    // Drawn with 7 bits for a table of 8, which leaves the upper half of the indexes to the
    // sprite's 200 to 204.
    auto background = patternpixels(pattern::smooth, width, height, 7, seed);
    for (int k = 0; k < frames; k++) {
        // Each frame starts from a fresh copy of the background, so the sprite leaves no trail and
        // the place it left must be restored in the next frame.
        auto p = background;
        // The sprite steps 5 right and 3 down a frame, and the remainder keeps it wholly on the
        // screen. On a height of 27 the row is taken modulo 15, so frame 5 is back at row 0. A
        // side of exactly 12 would divide by zero.
        int x0 = (k * 5) % (width - spriteside), y0 = (k * 3) % (height - spriteside);
        for (int y = 0; y < spriteside; y++)
            for (int x = 0; x < spriteside; x++)
                p[size_t(y0 + y) * size_t(width) + size_t(x0 + x)] = uint8_t(200 + (x + y) % 5);
        rawframe f = makeframe(0, 0, width, height, a.global, false, std::move(p));
        f.delay = 4;
        a.frames.push_back(std::move(f));
    }
    return a;
}

// One row of the table. The animation is held as a function that builds it, so listing the cases
// costs nothing and each test gets a copy of its own to change.
struct animationcase {
    std::string name;
    bool wholescreens;   // every frame fills the screen: optimised as well
    std::function<animation()> make;
};

// The builders capture nothing and use fixed seeds, so a case does not depend on which others ran
// before it. A new case may set wholescreens only if each of its frames starts at 0,0 and has the
// size of the screen.
inline std::vector<animationcase> animationcases()
{
    std::vector<animationcase> cases;
    cases.push_back({"one pixel, one frame", true, [] {
                         // Width and height are not set here. The case counts as a whole screen,
                         // so it relies on animation starting out as 1 by 1.
                         animation a;
                         a.global = {10, 20, 30, 40, 50, 60};
                         // The global table has two entries, and pixel value 1 picks the second:
                         // 40, 50, 60.
                         a.frames = {makeframe(0, 0, 1, 1, a.global, false, {1})};
                         return a;
                     }});
    cases.push_back({"one frame, the whole screen", true, [] {
                         animation a;
                         a.width = 37;
                         a.height = 23;
                         a.global = makecolormap(8, 3);
                         a.frames = {makeframe(0, 0, 37, 23, a.global, false, patternpixels(pattern::random, 37, 23, 8, 3))};
                         return a;
                     }});
    cases.push_back({"one picture twice, looped", true, [] {
                         // Optimised, a single frame without a control block
                         // after the loop block.
                         animation a;
                         a.width = 9;
                         a.height = 7;
                         a.loops = 0;
                         a.global = makecolormap(3, 11);
                         rawframe f = makeframe(0, 0, 9, 7, a.global, false, patternpixels(pattern::random, 9, 7, 3, 11));
                         a.frames = {f, f};
                         return a;
                     }});
    cases.push_back({"many frames with delays, looped", true, [] {
                         animation a;
                         a.width = 30;
                         a.height = 20;
                         a.loops = 2;
                         a.global = makecolormap(4, 5);
                         const pattern kinds[] = {pattern::smooth, pattern::random, pattern::hstripes, pattern::flat};
                         for (int k = 0; k < 12; k++) {
                             // The four kinds take turns, so each comes back three times in the 12
                             // frames, with a seed of its own each time.
                             rawframe f = makeframe(0, 0, 30, 20, a.global, false,
                                                    patternpixels(kinds[k % 4], 30, 20, 4, unsigned(k)));
                             // Delays run 0, 7, 14 and so on to 77, so a delay given to the wrong
                             // frame shows, and the first frame covers a delay of zero.
                             f.delay = unsigned(7 * k);
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"local tables only, at places on the screen", false, [] {
                         animation a;
                         a.width = 40;
                         a.height = 30;
                         for (int k = 0; k < 8; k++) {
                             // Table and frame grow together, from 2 colours on 5 by 3 pixels to
                             // 256 colours on 33 by 24, so each table size from 1 to 8 bits comes
                             // once.
                             int bits = 1 + k, w = 5 + 4 * k, h = 3 + 3 * k;
                             // The remainders keep the frame on the screen whatever its size. For
                             // k = 7 the frame is 33 wide, so left is 14 % 8 = 6 and the right
                             // edge is at 39 of 40.
                             rawframe f = makeframe(k * 2 % (40 - w + 1), k % (30 - h + 1), w, h, makecolormap(bits, unsigned(k)),
                                                    true, patternpixels(pattern::random, w, h, bits, unsigned(k)));
                             f.delay = 3;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"local tables only, whole screens", true, [] {
                         animation a;
                         a.width = 25;
                         a.height = 17;
                         for (int k = 0; k < 6; k++) {
                             // For k = 0 to 5 this gives 1, 4, 7, 2, 5 and 8 bits, so the table
                             // size jumps up and down between frames. The value is not used when
                             // the frame before is repeated.
                             int bits = 1 + (k * 3) % 8;
                             // Frames 2 and 5 repeat the pixels and the table of the frame before,
                             // which gives equal neighbours that carry local tables. Frame 0 never
                             // takes this branch, so back() is not called on an empty list.
                             auto p = k % 3 == 2 ? a.frames.back().pixels : patternpixels(pattern::smooth, 25, 17, bits, unsigned(k));
                             auto map = k % 3 == 2 ? a.frames.back().colors : makecolormap(bits, unsigned(k));
                             a.frames.push_back(makeframe(0, 0, 25, 17, map, true, p));
                         }
                         return a;
                     }});
    cases.push_back({"global and local tables", true, [] {
                         animation a;
                         a.width = 33;
                         a.height = 21;
                         a.global = makecolormap(3, 8);
                         for (int k = 0; k < 6; k++) {
                             bool local = k % 2;
                             int bits = local ? 5 : 3;
                             // A local table equal to the global one as well.
                             bytes map = k == 5 ? a.global : local ? makecolormap(5, unsigned(k)) : a.global;
                             // The pixels must fit the table they index. The global table has only
                             // 8 entries, and pixels of 5 bits would point past its end.
                             if (k == 5)
                                 bits = 3;
                             rawframe f = makeframe(0, 0, 33, 21, map, local, patternpixels(pattern::random, 33, 21, bits, unsigned(k)));
                             f.delay = 2;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"interlaced frames of every height up to 13", false, [] {
                         animation a;
                         a.width = 20;
                         a.height = 13;
                         a.global = makecolormap(6, 1);
                         for (int h = 1; h <= 13; h++) {
                             // The top is 13 - h, so each frame ends exactly on the last row. Left
                             // is at most 2, which with a width of 17 stays within 20. Small
                             // heights matter because some of the interlace passes then have no
                             // rows.
                             rawframe f = makeframe(h % 3, 13 - h, 17, h, a.global, false,
                                                    patternpixels(pattern::random, 17, h, 6, unsigned(h)));
                             f.interlaced = true;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"interlaced whole screens", true, [] {
                         animation a = movingsprite(40, 27, 6, 2);
                         // Interlaced and plain frames alternate, so the row order has to be
                         // chosen frame by frame.
                         for (size_t k = 0; k < a.frames.size(); k++)
                             a.frames[k].interlaced = k % 2 == 0;
                         return a;
                     }});
    cases.push_back({"transparency given, on a transparent screen", true, [] {
                         animation a;
                         a.width = 24;
                         a.height = 18;
                         a.global = makecolormap(4, 2);
                         std::mt19937 rng(5);
                         for (int k = 0; k < 8; k++) {
                             auto p = patternpixels(pattern::smooth, 24, 18, 4, unsigned(k));
                             // Holes that come and go.
                             for (int y = 0; y < 18; y++)
                                 for (int x = 0; x < 24; x++)
                                     if ((x / 4 + y / 3 + k) % 3 == 0)
                                         p[size_t(y) * 24 + size_t(x)] = 15;
                             // The holes are cells of 4 by 3 pixels, a third of them in each
                             // frame, and they shift with k: the top left cell is a hole in frames
                             // 0, 3 and 6. Frame 0 has holes too, where nothing has been drawn
                             // before.
                             rawframe f = makeframe(0, 0, 24, 18, a.global, false, p);
                             f.transparent = 15;
                             f.delay = 5;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"every disposal, parts of the screen", false, [] {
                         animation a;
                         a.width = 30;
                         a.height = 20;
                         a.global = makecolormap(3, 4);
                         // A first frame over the whole screen gives the smaller frames something
                         // to cover, uncover and restore.
                         a.frames.push_back(makeframe(0, 0, 30, 20, a.global, false, patternpixels(pattern::hstripes, 30, 20, 3, 1)));
                         for (int k = 0; k < 12; k++) {
                             rawframe f = makeframe(k, k / 2, 10, 8, a.global, false, patternpixels(pattern::random, 10, 8, 3, unsigned(k)));
                             // The disposal repeats every 4 frames and the transparency every 3,
                             // so over 12 frames each disposal occurs once with transparency and
                             // twice without. Changing the frame count or either period can lose
                             // some of these pairs.
                             f.disposal = k % 4;
                             f.transparent = k % 3 == 0 ? 2 : -1;
                             f.delay = 1;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"frames at every corner and edge, one pixel to the whole screen", false, [] {
                         animation a;
                         a.width = 9;
                         a.height = 7;
                         a.global = makecolormap(2, 6);
                         // Each row is left, top, width, height: the screen, a single pixel in
                         // each corner, one full row, one full column, a block in the middle, and
                         // the screen again.
                         const int places[][4] = {{0, 0, 9, 7}, {0, 0, 1, 1}, {8, 0, 1, 1}, {0, 6, 1, 1}, {8, 6, 1, 1},
                                                  {0, 3, 9, 1}, {4, 0, 1, 7}, {3, 2, 3, 3}, {0, 0, 9, 7}};
                         unsigned seed = 0;
                         for (const auto &p : places) {
                             rawframe f = makeframe(p[0], p[1], p[2], p[3], a.global, false,
                                                    patternpixels(pattern::random, p[2], p[3], 2, ++seed));
                             // The seed was already raised in the call above, so the disposals run
                             // 1, 2, 3, 0 and round again.
                             f.disposal = int(seed % 4);
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"identical frames", true, [] {
                         animation a = twoframes(16, 9, 5, 3);
                         rawframe one = a.frames[0], two = a.frames[1];
                         one.delay = 3;
                         two.delay = 9;
                         // Runs of 3, 2 and 1 equal frames, whose delays add up to 9, 18 and 3.
                         // The last frame equals the first ones but not its neighbour, so it is a
                         // change again.
                         a.frames = {one, one, one, two, two, one};
                         return a;
                     }});
    cases.push_back({"transparency appearing and disappearing", true, [] {
                         animation a;
                         a.width = 32;
                         a.height = 24;
                         a.global = makecolormap(5, 9);
                         std::mt19937 rng(11);
                         auto base = patternpixels(pattern::smooth, 32, 24, 5, 9);
                         for (int k = 0; k < 10; k++) {
                             auto p = base;
                             // The block is 8 by 8, and its corner is at most 23,15, so it stays
                             // inside 32 by 24.
                             int x0 = int(rng() % 24), y0 = int(rng() % 16);
                             for (int y = y0; y < y0 + 8; y++)
                                 for (int x = x0; x < x0 + 8; x++)
                                     p[size_t(y) * 32 + size_t(x)] = k % 2 ? 31 : uint8_t(rng() % 31);
                             rawframe f = makeframe(0, 0, 32, 24, a.global, false, p);
                             // Odd frames fill the block with 31 and even ones with 0 to 30.
                             // Frames 1, 4 and 7 declare no transparency, so in 1 and 7 the block
                             // of 31 is an ordinary colour, while in 3, 5 and 9 it is a hole.
                             f.transparent = k % 3 == 1 ? -1 : 31;
                             f.delay = 2;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"a sprite over a background", true, [] { return movingsprite(64, 40, 16, 8); }});
    // What the optimiser may rewrite: tables of which few entries are used,
    // entries that repeat a colour, local tables the global one serves.
    cases.push_back({"one frame of 2 colours from a local table of 256, twice", true, [] {
                         animation a;
                         a.width = 40;
                         a.height = 30;
                         a.global = makecolormap(3, 14);
                         // An index into the global table of 8 entries, which both frames leave
                         // unused because they bring local tables.
                         a.background = 5;
                         bytes map = makecolormap(8, 15);
                         std::vector<uint8_t> p(40 * 30);
                         // A chequerboard of cells 7 wide and 5 high, made of two entries far
                         // apart in the table. Pixel 0 gets 230, and pixel 7 of the first row gets
                         // 17.
                         for (size_t i = 0; i < p.size(); i++)
                             p[i] = (i % 40 / 7 + i / 40 / 5) % 2 ? 17 : 230;
                         a.frames = {makeframe(0, 0, 40, 30, map, true, p), makeframe(0, 0, 40, 30, map, true, p)};
                         return a;
                     }});
    cases.push_back({"local tables of the global colours reordered, with repeated entries", true, [] {
                         animation a = movingsprite(48, 32, 8, 21);
                         // Entries 100..103 repeat entry 7's colour.
                         for (int e = 100; e < 104; e++)
                             std::copy_n(&a.global[3 * 7], 3, &a.global[3 * size_t(e)]);
                         std::mt19937 rng(21);
                         for (size_t k = 0; k < a.frames.size(); k++) {
                             rawframe &f = a.frames[k];
                             // Every third pixel with a value below 100 is moved to one of the
                             // repeated entries. Steps of 3 taken modulo 4 give 0, 3, 2, 1, so all
                             // four are used, and they all show the same colour.
                             for (size_t i = 0; i < f.pixels.size(); i += 3)
                                 if (f.pixels[i] < 100)
                                     f.pixels[i] = uint8_t(100 + i % 4);
                             f.colors = a.global;
                             if (k % 2) {
                                 std::vector<uint8_t> order(256);
                                 for (size_t i = 0; i < 256; i++)
                                     order[i] = uint8_t(i);
                                 std::shuffle(order.begin(), order.end(), rng);
                                 // Colour i moves to entry order[i], and the pixels below are
                                 // renumbered the same way, so the frame looks as it did. If
                                 // order[5] is 90, colour 5 sits at entry 90 and pixels of 5
                                 // become 90. Doing only one of the two would change the picture.
                                 for (size_t i = 0; i < 256; i++)
                                     std::copy_n(&a.global[3 * i], 3, &f.colors[3 * size_t(order[i])]);
                                 for (auto &v : f.pixels)
                                     v = order[v];
                                 f.localtable = true;
                             }
                         }
                         return a;
                     }});
    cases.push_back({"a few colours changing in a table of 256, and a frame of 256 colours", true, [] {
                         animation a;
                         a.width = 36;
                         a.height = 28;
                         a.global = makecolormap(8, 31);
                         a.loops = 0;
                         // Kept outside the loop, so each frame adds a block to those before it.
                         // The blocks are 4 wide, side by side, and the last ends at column 29 of
                         // 36.
                         std::vector<uint8_t> p(36 * 28, 3);
                         for (int k = 0; k < 7; k++) {
                             for (int y = 4; y < 10; y++)
                                 for (int x = 2 + 4 * k; x < 6 + 4 * k; x++)
                                     p[size_t(y) * 36 + size_t(x)] = uint8_t(k % 2 ? 9 : 200);
                             rawframe f = makeframe(0, 0, 36, 28, a.global, false, p);
                             if (k == 5) {   // every value once at least, none left for transparency
                                 // 7 has no factor in common with 256, so the first 256 of the
                                 // 1008 pixels already take every value. Only f is overwritten,
                                 // not p, so frame 6 goes back to the blocks.
                                 for (size_t i = 0; i < f.pixels.size(); i++)
                                     f.pixels[i] = uint8_t(i * 7);
                             }
                             f.delay = 3;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    cases.push_back({"transparent pixels in a frame of few colours over a local table", true, [] {
                         animation a;
                         a.width = 30;
                         a.height = 20;
                         bytes map = makecolormap(6, 33);
                         for (int k = 0; k < 5; k++) {
                             // Starts afresh for each frame with 63, the last entry of the 64. The
                             // block moves 3 columns a frame, so the columns it leaves are
                             // transparent again rather than repainted.
                             std::vector<uint8_t> p(30 * 20, 63);
                             for (int y = 3; y < 17; y++)
                                 for (int x = 2 + 3 * k; x < 12 + 3 * k; x++)
                                     p[size_t(y) * 30 + size_t(x)] = uint8_t((x + y) % 3 + 40);
                             rawframe f = makeframe(0, 0, 30, 20, map, true, p);
                             f.transparent = 63;
                             f.delay = 4;
                             a.frames.push_back(f);
                         }
                         return a;
                     }});
    return cases;
}

// A random sequence of whole-screen frames: random changes, a moving
// sprite, scrolling, noise, transparency that comes and goes, repeats; the
// size, the table size and local tables drawn at random too.
inline animation randomsequence(unsigned seed)
{
    // Every choice below comes from this one generator, so within one build a seed names one
    // sequence and a failure can be repeated. Adding, removing or moving a draw changes what every
    // seed produces.
    std::mt19937 rng(seed);
    animation a;
    a.width = int16_t(1 + rng() % 48);
    a.height = int16_t(1 + rng() % 40);
    int bits = int(1 + rng() % 8);
    a.global = makecolormap(bits, seed);
    const size_t n = size_t(a.width) * size_t(a.height);
    // The highest index of the table, and since its bits are all ones, also the mask that turns a
    // draw into a valid index: 3 bits give 7.
    const unsigned top = (1u << bits) - 1;
    std::vector<uint8_t> p = patternpixels(seed % 2 ? pattern::smooth : pattern::random, a.width, a.height, bits, seed);
    int frames = int(2 + rng() % 12);
    // The picture p lives on from frame to frame, and each step edits what the last one left. The
    // first step is applied before frame 0 is stored.
    for (int k = 0; k < frames; k++) {
        switch (rng() % 7) {
        case 0:   // a few pixels anywhere
            // Counts down to 0 inclusive, so 1 to 8 pixels are written. Two may hit the same place
            // or write the value already there, so a frame with no change at all is possible.
            for (int i = int(rng() % 8); i >= 0; i--)
                p[rng() % n] = uint8_t(rng() & top);
            break;
        case 1: {   // a block
            int x0 = int(rng() % unsigned(a.width)), y0 = int(rng() % unsigned(a.height));
            // The size is drawn from what is left beyond the corner, so the block is never empty
            // and never leaves the screen. With a width of 10 and x0 = 7, w is 1 to 3.
            int w = int(1 + rng() % unsigned(a.width - x0)), h = int(1 + rng() % unsigned(a.height - y0));
            uint8_t v = uint8_t(rng() & top);
            for (int y = y0; y < y0 + h; y++)
                for (int x = x0; x < x0 + w; x++)
                    p[size_t(y) * size_t(a.width) + size_t(x)] = v;
            break;
        }
        case 2:   // scrolled by a row
            // The top row comes back at the bottom. On a screen one row high the middle is the
            // end, and the picture stays as it is.
            std::rotate(p.begin(), p.begin() + a.width, p.end());
            break;
        case 3:   // noise
            for (auto &v : p)
                if (rng() % 4 == 0)
                    v = uint8_t(rng() & top);
            break;
        case 4:   // the same again
            break;
        case 5:   // a new picture
            p = patternpixels(pattern::random, a.width, a.height, bits, rng());
            break;
        case 6: {   // a picture of two or three values of the table
            uint8_t values[3] = {uint8_t(rng() & top), uint8_t(rng() & top), uint8_t(rng() & top)};
            // The inner draw gives 0 to 2, and the modulus, drawn anew for each pixel, is 2 or 3.
            // With 2 a draw of 2 becomes 0, so the three values get about a half, a third and a
            // sixth of the pixels. They may also be equal.
            for (auto &v : p)
                v = values[rng() % 3 % (2 + rng() % 2)];
            break;
        }
        }
        // Takes a copy of p, so the reordering below does not reach the frames that follow, whose
        // values still refer to the global order.
        rawframe f = makeframe(0, 0, a.width, a.height, a.global, false, p);
        if (rng() % 4 == 0) {   // a table of its own, the same colours reordered
            std::vector<uint8_t> order(size_t(top) + 1);
            for (size_t i = 0; i < order.size(); i++)
                order[i] = uint8_t(i);
            std::shuffle(order.begin(), order.end(), rng);
            // The same size as the global table. The order is a permutation of all its entries, so
            // each of these zeros is replaced.
            f.colors.assign(a.global.size(), 0);
            for (size_t i = 0; i < order.size(); i++)
                std::copy_n(&a.global[3 * i], 3, &f.colors[3 * order[i]]);
            for (auto &v : f.pixels)
                v = order[v];
            f.localtable = true;
        }
        // A table of two colours gets no transparency. The index is drawn after any reordering and
        // so refers to the frame's own table. It may be one that no pixel uses.
        if (bits > 1 && rng() % 3 == 0)
            f.transparent = int(rng() & top);
        f.interlaced = rng() % 5 == 0;
        // About a third of the frames get a delay of 0 outright, and the rest get 0 to 19.
        f.delay = rng() % 3 == 0 ? 0 : unsigned(rng() % 20);
        a.frames.push_back(std::move(f));
    }
    return a;
}
