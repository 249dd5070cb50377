// The video calls of the library: a palette for many frames, mapping onto
// a palette with the indices of unchanged pixels kept, and the video
// stream that joins them, read back by giflib; their memory, whatever the
// number of frames; and what each of them refuses.
#include <gtest/gtest.h>

#include <set>

#include "clips.h"
#include "quantize.h"

namespace videomemory {
// Defined in allocations.cpp, where the wrapped malloc, calloc and free keep them. Namespace,
// names and types must stay the same in both places, or the tests do not link.
extern size_t live, peak;
}

namespace {

// The video's bytes, as a writer collects them.
int collect(void *context, const uint8_t *bytes, size_t count)
{
    // The context is the vector whose address writevideo or a refusal test passed to
    // gifvideobegin, so that vector has to outlive the video. Each call appends, which leaves the
    // pieces in the order they were handed over.
    static_cast<std::vector<uint8_t> *>(context)->insert(static_cast<std::vector<uint8_t> *>(context)->end(), bytes,
                                                         bytes + count);
    // Zero lets the video go on: the streams collected this way are expected to end with gifok.
    return 0;
}

// Runs a whole video, begin, one call for each frame, then end, and returns the bytes collected.
// The status left in *result is the first one that was not gifok, so a test checks it before it
// trusts the bytes. The delay is handed on as 16 bits.
std::vector<uint8_t> writevideo(const clip &c, const gifvideosettings &settings, unsigned delay, int16_t *result)
{
    std::vector<uint8_t> out;
    gifvideo *video = nullptr;
    *result = gifvideobegin(&video, &settings, collect, &out);
    // A refused begin leaves no video to end, so the function returns here, before gifvideoend.
    if (*result != gifok)
        return out;
    for (size_t k = 0; k < c.frames.size() && *result == gifok; k++) {
        gifrgb f = c.rgb(k);
        *result = gifvideoframe(video, &f, uint16_t(delay));
    }
    // The end is called after a failed frame too, so that the video is closed on every path from
    // here. Its own status counts just when all the frames went well, otherwise it would hide the
    // earlier failure.
    int16_t end = gifvideoend(video);
    if (*result == gifok)
        *result = end;
    return out;
}

// Gathers the distinct colours of all frames, packed as red, green and blue from the high bits
// down. The set therefore runs through them by red, then green, then blue, which is the order the
// palette test expects of the colormap.
std::set<uint32_t> colorsof(const clip &c)
{
    std::set<uint32_t> colors;
    // Pixels with alpha under 128 are left out, since a transparent pixel needs no palette entry.
    // The clips hold alpha 0 or 255, so the exact limit does not matter to them.
    for (const clipframe &f : c.frames)
        for (size_t i = 0; i < f.samples.size(); i += size_t(c.channels))
            if (c.channels == 3 || f.samples[i + 3] >= 128)
                colors.insert(uint32_t(f.samples[i]) << 16 | uint32_t(f.samples[i + 1]) << 8 | f.samples[i + 2]);
    return colors;
}

// A clip of two frames whose colours are wholly different: 100 grays,
// then 100 reds.
clip twoscenes()
{
    clip c;
    c.name = "two scenes of 100 colours each";
    c.width = 20;
    c.height = 10;
    for (int k = 0; k < 2; k++) {
        clipframe f;
        // The 200 pixels fill 20 x 10 and run through the values twice: i = 0 gives 1, i = 99
        // gives 199, i = 100 gives 1 again. Frame 0 has (v, v, v) and frame 1 has (v, 0, 0). As v
        // is at least 1 the two sets share no colour, and together they make 200, which fits in a
        // palette of 255.
        for (int i = 0; i < 200; i++) {
            int v = (i % 100) * 2 + 1;
            uint8_t rgb[3] = {uint8_t(v), uint8_t(k ? 0 : v), uint8_t(k ? 0 : v)};
            f.samples.insert(f.samples.end(), rgb, rgb + 3);
        }
        c.frames.push_back(f);
    }
    return c;
}

// The flat clips have 13 colours, twelve cells and the square, and the two scenes have 200. All
// fit under the 255 asked for, so nothing may be merged, moved or added.
TEST(VideoPalette, FewColoursAreKeptExactlyAndMappedExactly)
{
    for (const clip &c : {makeclip(clipkind::flat, 64, 40, 6), makeclip(clipkind::flat, 64, 40, 1), twoscenes()}) {
        std::set<uint32_t> colors = colorsof(c);
        clippalette p = palettefor(c, 255);
        ASSERT_EQ(p.result, gifok) << c.name;
        // Equality, not an upper bound: a palette filled up to 255 with spare entries fails here,
        // and so does one that merges two close colours.
        ASSERT_EQ(size_t(p.numcolors), colors.size()) << c.name;
        size_t k = 0;
        for (uint32_t color : colors) {   // in increasing order, as the set holds them
            EXPECT_EQ(uint32_t(p.colormap[3 * k]) << 16 | uint32_t(p.colormap[3 * k + 1]) << 8 | p.colormap[3 * k + 2],
                      color)
                << c.name << " entry " << k;
            k++;
        }
        // Where each colour has its own entry a pixel leaves no error to spread, so dithering must
        // give the same exact result as none.
        for (int16_t dither : {0, 1}) {
            int16_t r;
            auto indices = mapclip(c, p, dither, 0, &r);
            ASSERT_EQ(r, gifok);
            // Compares colours rather than indices, so the check does not depend on which entry
            // was chosen. The step of 3 bytes holds because each of these clips is RGB.
            for (size_t f = 0; f < c.frames.size(); f++)
                for (size_t i = 0; i < indices[f].size(); i++)
                    ASSERT_EQ(memcmp(&p.colormap[3 * size_t(indices[f][i])], &c.frames[f].samples[3 * i], 3), 0)
                        << c.name << " dither " << dither << " frame " << f << " pixel " << i;
        }
    }
}

// Checks gifremap against a plain search through the whole palette, so any shortcut the library
// takes in its search must still end at the same index.
TEST(VideoPalette, ManyColoursGiveTheColoursAskedForEachPixelItsNearest)
{
    clip c = makeclip(clipkind::square, 96, 64, 5);
    // Makes sure that the clip really has to be reduced: with fewer colours than asked for, the
    // count expected below could not be reached.
    ASSERT_GT(colorsof(c).size(), 1000u);
    for (int16_t maxcolors : {255, 16, 2}) {
        clippalette p = palettefor(c, maxcolors);
        ASSERT_EQ(p.result, gifok);
        EXPECT_EQ(p.numcolors, maxcolors);
        // The fields left at zero mean no dithering and no kept indices, so each pixel's index
        // depends on its own colour alone and can be checked by itself.
        gifmapping m{};
        m.colormap = p.colormap;
        m.numcolors = p.numcolors;
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
        // A frame from the middle of the clip, with the square at columns 14 to 29, while the
        // palette was made from all five frames.
        gifrgb f = c.rgb(2);
        ASSERT_EQ(gifremap(&f, &m, pixels.data()), gifok);
        // Against every entry: the nearest in CIELAB, the lowest index of equally near ones.
        using namespace gifoutint;
        for (size_t i = 0; i < pixels.size(); i++) {
            const uint8_t *s = &c.frames[2].samples[3 * i];
            labcolor want = bytelab(s[0], s[1], s[2]);
            int best = 0;
            uint32_t bestdistance = UINT32_MAX;
            for (int k = 0; k < p.numcolors; k++) {
                uint32_t d = labdistance(want, bytelab(p.colormap[3 * k], p.colormap[3 * k + 1], p.colormap[3 * k + 2]));
                // Strictly less, so an entry at the same distance as an earlier one does not
                // replace it. With <= the last of the equals would win, and the comparison would
                // fail on ties.
                if (d < bestdistance) {
                    bestdistance = d;
                    best = k;
                }
            }
            ASSERT_EQ(pixels[i], best) << maxcolors << " colours, pixel " << i;
        }
    }
}

// Pixels whose index changed from one frame to the next where the source
// did not change, over every frame.
long staticchanges(const clip &c, const std::vector<std::vector<uint8_t>> &indices)
{
    long changed = 0;
    // Starts at 1 because the first frame has none before it to be compared with.
    for (size_t k = 1; k < c.frames.size(); k++)
        for (size_t i = 0; i < indices[k].size(); i++) {
            const size_t at = i * size_t(c.channels);
            // All the channels are compared, alpha included: a pixel that the transparent hole
            // uncovers counts as changed even if its red, green and blue stayed the same.
            bool same = memcmp(&c.frames[k].samples[at], &c.frames[k - 1].samples[at], size_t(c.channels)) == 0;
            changed += same && indices[k][i] != indices[k - 1][i];
        }
    return changed;
}

// At threshold 0 mapclip keeps an index just where the source is unchanged, and these two clips
// have a background without noise. The test looks at both sides: nothing still may change, and
// what did change must not be held back by an old index.
TEST(VideoMapping, AStillBackgroundKeepsItsIndicesFrameToFrame)
{
    for (clipkind kind : {clipkind::square, clipkind::holes}) {
        clip c = makeclip(kind, 96, 64, 8);
        clippalette p = palettefor(c, 255);
        ASSERT_EQ(p.result, gifok);
        for (int16_t dither : {0, 1}) {
            int16_t r;
            auto kept = mapclip(c, p, dither, 0, &r);
            ASSERT_EQ(r, gifok);
            EXPECT_EQ(staticchanges(c, kept), 0) << c.name << ", dither " << dither;
            // Where the source changed, the index is the one a fresh map gives there
            // (without dithering, where nothing depends on the neighbours).
            std::vector<uint8_t> fresh(kept[0].size());
            gifmapping m{};
            m.colormap = p.colormap;
            m.numcolors = p.numcolors;
            m.dither = dither;
            // The condition on dither makes this loop run for the undithered round alone.
            // Dithered, a pixel's index also depends on its neighbours, and a fresh map need not
            // agree with a kept one.
            for (size_t k = 1; k < c.frames.size() && dither == 0; k++) {
                gifrgb f = c.rgb(k);
                ASSERT_EQ(gifremap(&f, &m, fresh.data()), gifok);
                for (size_t i = 0; i < fresh.size(); i++) {
                    size_t at = i * size_t(c.channels);
                    if (memcmp(&c.frames[k].samples[at], &c.frames[k - 1].samples[at], size_t(c.channels)) != 0) {
                        ASSERT_EQ(kept[k][i], fresh[i]) << c.name << " frame " << k << " pixel " << i;
                    }
                }
            }
        }
        // Dithered afresh, the same background changes from frame to frame: what
        // keeping is for.
        std::vector<std::vector<uint8_t>> fresh;
        gifmapping m{};
        m.colormap = p.colormap;
        m.numcolors = p.numcolors;
        // Neither keep nor a reference is set, so each frame is dithered without knowledge of the
        // one before. The moving square then alters the dithering of still pixels around it.
        m.dither = 1;
        for (size_t k = 0; k < c.frames.size(); k++) {
            std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
            gifrgb f = c.rgb(k);
            ASSERT_EQ(gifremap(&f, &m, pixels.data()), gifok);
            fresh.push_back(pixels);
        }
        // Guards the test itself: if fresh dithering left the background alone, the zero expected
        // above would prove nothing about keeping.
        EXPECT_GT(staticchanges(c, fresh), 100) << c.name;
    }
}

// The noise adds -1, 0 or 1 to each channel of a fixed colour, so two frames can differ by as much
// as 2 in a channel. The same clip is mapped with threshold 0 and with 500, and the two counts are
// compared.
TEST(VideoMapping, NoiseBelowTheThresholdIsNotSentAgain)
{
    clip c = makeclip(clipkind::noisy, 96, 64, 8);
    clippalette p = palettefor(c, 255);
    ASSERT_EQ(p.result, gifok);
    // The pixels away from the square, whose source changes by noise alone.
    auto backgroundchanges = [&](const std::vector<std::vector<uint8_t>> &indices) {
        long changed = 0;
        for (size_t k = 1; k < c.frames.size(); k++)
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++) {
                    // The square moves sideways only, so leaving out whole rows is enough. With a
                    // height of 64 it covers rows 21 to 36, and rows 20 to 38 are skipped, one
                    // more above and two more below.
                    if (y >= c.height / 3 - 1 && y <= c.height / 3 + 17)
                        continue;
                    size_t i = size_t(y) * size_t(c.width) + size_t(x);
                    changed += indices[k][i] != indices[k - 1][i];
                }
        return changed;
    };
    for (int16_t dither : {0, 1}) {
        int16_t r;
        long exact = backgroundchanges(mapclip(c, p, dither, 0, &r));
        long within = backgroundchanges(mapclip(c, p, dither, 500, &r));   // noise of 1 in each channel: within 5 units, dark blues too
        ASSERT_EQ(r, gifok);
        // Without a threshold the noise must change many indices. This shows that the zero on the
        // next line comes from the threshold and not from noise too weak to matter.
        EXPECT_GT(exact, 500) << "dither " << dither;
        EXPECT_EQ(within, 0) << "dither " << dither;
    }
}

// Reaches the same frames by two ways: the palette and mapping calls made directly, and the video
// stream read back by giflib. A difference means that the stream chose other indices or wrote them
// wrongly.
TEST(VideoStream, AtTheHighestQualityGiflibShowsTheFramesTheMappingChose)
{
    for (clipkind kind : {clipkind::square, clipkind::noisy, clipkind::flat, clipkind::holes}) {
        clip c = makeclip(kind, 80, 48, 10);
        clippalette p = palettefor(c, 255);
        ASSERT_EQ(p.result, gifok);
        // The video's setting is numbered differently from the mapping's: 1 is compared with
        // mapclip dithering, and 2 with mapclip not dithering.
        for (int16_t dither : {1, 2}) {
            int16_t r;
            auto want = mergeframes(showindices(mapclip(c, p, dither == 1, 0, &r), p, 4));
            ASSERT_EQ(r, gifok);
            gifvideosettings s{};
            s.width = int16_t(c.width);
            s.height = int16_t(c.height);
            // Quality 100 is the counterpart of threshold 0 in the mapclip call above. A lower
            // quality may keep pixels that differ slightly, and the frames would no longer have to
            // match.
            s.quality = 100;
            s.dither = dither;
            s.colormap = p.colormap;
            s.numcolors = p.numcolors;
            std::vector<uint8_t> given = writevideo(c, s, 4, &r);
            ASSERT_EQ(r, gifok) << gifstrerror(r);
            decodedanimation d = decodeanimation(given.data(), given.size());
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.loops, 0);
            EXPECT_TRUE(sameframes(d.shown(), want)) << c.name << ", dither setting " << dither;
            // Its own palette from the first frames, all of them here, is the same.
            s.colormap = nullptr;
            // Table and count are cleared together, because either one without the other is
            // refused, as VideoRefusals checks. The ten frames fit in the default look-ahead of
            // 32, so the video sees the whole clip before it chooses its palette.
            s.numcolors = 0;
            EXPECT_EQ(writevideo(c, s, 4, &r), given) << c.name;
            EXPECT_EQ(r, gifok);
        }
    }
}

// With a look-ahead of 3 in a clip of 12 frames, most frames arrive after the first palette had to
// be chosen. The test asks that none is lost and that each still shows its own picture.
TEST(VideoStream, ALookAheadShorterThanTheClipStillShowsEveryFrame)
{
    clip c = makeclip(clipkind::square, 80, 48, 12);
    gifvideosettings s{};
    s.width = int16_t(c.width);
    s.height = int16_t(c.height);
    s.quality = 100;
    s.lookahead = 3;
    int16_t r;
    std::vector<uint8_t> gif = writevideo(c, s, 7, &r);
    ASSERT_EQ(r, gifok);
    decodedanimation d = decodeanimation(gif.data(), gif.size());
    ASSERT_TRUE(d.ok) << d.error;
    auto shown = d.shown();
    // The square is in another place in each frame than in the one before, so no two neighbours
    // are equal and twelve separate pictures are expected.
    ASSERT_EQ(shown.size(), c.frames.size());
    for (size_t k = 0; k < shown.size(); k++) {
        EXPECT_EQ(shown[k].delay, 7u);
        // The square is where the frame has it.
        size_t i = size_t(c.height / 3 + 8) * size_t(c.width) + size_t((k * 7) % size_t(c.width - 16) + 8);
        // The pixel is near the middle of the square: row 48 / 3 + 8 = 24 and, for frame 10,
        // column 70 % 64 + 8 = 14, so index 24 * 80 + 14 = 1934. The formula must follow sx and sy
        // in makeclip.
        uint32_t px = shown[k].picture[i];
        // The square is drawn as (250, 20, 30), but its palette entry may be a near colour, so the
        // bounds are loose. They still tell a red square from a frame that shows it elsewhere.
        EXPECT_GT((px >> 16) & 255, 200u) << "frame " << k;
        EXPECT_LT((px >> 8) & 255, 60u) << "frame " << k;
    }
}

// Six frames of greens, then six of reds, each of some thousand colours.
clip greensthenreds()
{
    clip c;
    c.name = "greens, then reds";
    c.width = 64;
    c.height = 48;
    for (int k = 0; k < 12; k++) {
        clipframe f;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                // The frame number goes into the hash, so the grain of 0 to 15 differs from frame
                // to frame and no frame simply repeats the last.
                int t = int(cliphash(uint32_t(x * 131 + y * 977 + k)) & 15);
                // The ramp runs down the rows from 40 to 235, and side runs across from 10 to 49.
                // Before frame 6 the ramp is the green channel and the grain the red, from there
                // on they change places.
                int ramp = 40 + y * 200 / c.height, side = 10 + x * 40 / c.width;
                uint8_t rgb[3] = {uint8_t(k < 6 ? 10 + t : ramp), uint8_t(k < 6 ? ramp : 10 + t), uint8_t(side)};
                f.samples.insert(f.samples.end(), rgb, rgb + 3);
            }
        c.frames.push_back(f);
    }
    return c;
}

// The mean difference of a channel between the frames shown and the clip's.
double meanerror(const clip &c, const std::vector<shownframe> &shown, size_t from, size_t to)
{
    double total = 0;
    size_t n = 0;
    // The range is half open, so 0, 6 is the first scene and 6, 12 the second. It must not be
    // empty, since the sum is divided by the count, and shown must hold an entry for each clip
    // frame in it.
    for (size_t k = from; k < to; k++)
        for (size_t i = 0; i < shown[k].picture.size(); i++)
            for (int ch = 0; ch < 3; ch++) {
                // The shift takes red, green and blue in turn from the packed colour: 16, 8 and 0
                // bits for ch = 0, 1 and 2.
                int got = int(shown[k].picture[i] >> (16 - 8 * ch) & 255);
                total += std::abs(got - int(c.frames[k].samples[3 * i + size_t(ch)]));
                n++;
            }
    return total / double(n);
}

TEST(VideoStream, ANewSceneGetsAPaletteOfItsOwn)
{
    clip c = greensthenreds();
    gifvideosettings s{};
    s.width = int16_t(c.width);
    s.height = int16_t(c.height);
    s.quality = 100;
    s.lookahead = 3;
    int16_t r;
    std::vector<uint8_t> gif = writevideo(c, s, 4, &r);
    ASSERT_EQ(r, gifok);
    decodedanimation d = decodeanimation(gif.data(), gif.size());
    ASSERT_TRUE(d.ok) << d.error;
    auto shown = d.shown();
    ASSERT_EQ(shown.size(), c.frames.size());
    EXPECT_LT(meanerror(c, shown, 0, 6), 3.0);
    EXPECT_LT(meanerror(c, shown, 6, 12), 3.0);
    // The first scene must use the global table, and each frame from the change at 6 on must bring
    // a local one. A palette changed too early or too late fails here even if the colours look
    // right.
    for (size_t k = 0; k < d.frames.size(); k++)
        EXPECT_EQ(d.frames[k].localtable, k >= 6) << "frame " << k;

    // The first scene's palette kept for all: the reds are far off.
    clip first = c;
    // Leaves the six green frames, so the palette made from them knows nothing of the reds.
    first.frames.resize(6);
    clippalette p = palettefor(first, 255);
    s.colormap = p.colormap;
    s.numcolors = p.numcolors;
    gif = writevideo(c, s, 4, &r);
    ASSERT_EQ(r, gifok);
    d = decodeanimation(gif.data(), gif.size());
    ASSERT_TRUE(d.ok) << d.error;
    // The counterpart of the two small errors above: with one fixed palette the second scene must
    // come out badly, which shows that the clip really needs a second palette.
    EXPECT_GT(meanerror(c, d.shown(), 6, 12), 20.0);
}

// The most memory held at once by run().
template <typename F>
size_t peakof(F run)
{
    // Clips and other blocks already live are not part of what run holds, so they are subtracted.
    // The peak is set back to the same base, or a larger peak from an earlier test would be
    // returned.
    size_t base = videomemory::live;
    videomemory::peak = base;
    run();
    return videomemory::peak - base;
}

TEST(VideoMemory, DoesNotGrowWithTheFrames)
{
    // The same frames, 3 and 60 of them: the same colours, so the same points.
    clip few = makeclip(clipkind::square, 160, 90, 3), many = few;
    // Three frames to begin with and 19 times three more make 60. The source is few and not many
    // itself, since inserting a vector's own range into it is not allowed.
    for (int k = 0; k < 19; k++)
        many.frames.insert(many.frames.end(), few.frames.begin(), few.frames.end());
    const size_t pixels = 160 * 90;
    size_t palettefew = peakof([&] { palettefor(few, 255); });
    size_t palettemany = peakof([&] { palettefor(many, 255); });
    // Equality to the byte: any block held for each frame, however small, would show as a
    // difference between 3 and 60 frames.
    EXPECT_EQ(palettefew, palettemany);
    EXPECT_LT(palettemany, size_t(14) << 20);   // the histogram, then the points of its cells and the search

    // 0 means the default of 32 frames, which the short clip does not fill and the long one does.
    // The peaks must be equal all the same, so the room held may not depend on how many frames
    // have come. A look-ahead of 2 is exceeded by both clips.
    for (int16_t lookahead : {0, 2}) {
        gifvideosettings s{};
        s.width = 160;
        s.height = 90;
        s.lookahead = lookahead;
        int16_t r1 = 0, r2 = 0;
        size_t videofew = peakof([&] { writevideo(few, s, 4, &r1); });
        size_t videomany = peakof([&] { writevideo(many, s, 4, &r2); });
        EXPECT_EQ(r1, gifok);
        EXPECT_EQ(r2, gifok);
        EXPECT_EQ(videofew, videomany) << "look-ahead " << lookahead;
        // The stream (six bytes a pixel and its compressor), the reference and indices
        // (five), the look-ahead (four bytes a pixel a frame, 32 frames by default), the
        // palette's histogram and its reduction, the search.
        size_t held = (lookahead ? size_t(lookahead) : 32) * pixels * 4;
        // For 14400 pixels the parts are 158400 bytes for the stream, reference and indices,
        // 1843200 for the default look-ahead or 115200 for two frames, and 14 MiB for the palette
        // and search.
        EXPECT_LT(videomany, 11 * pixels + held + (size_t(14) << 20)) << "look-ahead " << lookahead;
    }
}

TEST(VideoRefusals, EachSaysWhy)
{
    uint8_t samples[4 * 4 * 4] = {}, pixels[16] = {}, colormap[768] = {}, reference[64] = {};
    samples[3] = 0;   // a transparent pixel
    // The 64 bytes are enough for 4 x 4 RGBA, and the RGB picture reads the first 48. All are 0,
    // so the RGBA picture is transparent and needs an index after the palette, which 256 colours
    // leave no room for.
    gifrgb rgba{4, 4, 4, samples}, rgb{4, 4, 3, samples};
    auto remap = [&](gifrgb picture, gifmapping m) { return gifremap(&picture, &m, pixels); };
    gifmapping plain{};
    plain.colormap = colormap;
    plain.numcolors = 4;
    struct refusal {
        const char *what;
        int16_t got, want;
    };
    // Changes a copy of a mapping that is otherwise valid, so a refusal comes from the change
    // named in the row, and one row cannot affect the next.
    auto with = [&](auto change) {
        gifmapping m = plain;
        change(m);
        return m;
    };
    gifvideosettings fine{};
    fine.width = 4;
    fine.height = 4;
    auto begin = [&](auto change) {
        gifvideosettings s = fine;
        change(s);
        std::vector<uint8_t> out;
        // A made-up address that is not null and is not followed: it shows that a refused begin
        // sets the caller's pointer to null instead of leaving it as it was.
        gifvideo *v = reinterpret_cast<gifvideo *>(1);
        int16_t r = gifvideobegin(&v, &s, collect, &out);
        EXPECT_EQ(v, nullptr);
        return r;
    };
    gifpalette *palette = nullptr;
    ASSERT_EQ(gifpalettebegin(&palette), gifok);
    gifrgb badchannels{4, 4, 2, samples}, badsize{0, 4, 3, samples}, nosamples{4, 4, 3, nullptr};
    // The calls are made while the table is filled, from top to bottom, and the results are
    // compared afterwards. The palette therefore has to exist before the table and be ended after
    // it.
    const refusal table[] = {
        {"remap: no picture", gifremap(nullptr, &plain, pixels), gifnullargument},
        {"remap: no pixels", gifremap(&rgb, &plain, nullptr), gifnullargument},
        {"remap: no samples", remap(nosamples, plain), gifnullpixels},
        {"remap: a size of 0", remap(badsize, plain), gifbadsize},
        {"remap: 2 channels", remap(badchannels, plain), gifbadchannels},
        {"remap: no colormap", remap(rgb, with([](gifmapping &m) { m.colormap = nullptr; })), gifnocolormap},
        {"remap: 0 colours", remap(rgb, with([](gifmapping &m) { m.numcolors = 0; })), gifbadnumcolors},
        {"remap: 257 colours", remap(rgb, with([](gifmapping &m) { m.numcolors = 257; })), gifbadnumcolors},
        {"remap: dither 2", remap(rgb, with([](gifmapping &m) { m.dither = 2; })), gifbaddither},
        {"remap: keep without a reference", remap(rgb, with([](gifmapping &m) { m.keep = 1; })), gifbadkeep},
        {"remap: keep 2", remap(rgb, with([&](gifmapping &m) { m.keep = 2; m.reference = reference; })), gifbadkeep},
        {"remap: threshold -1", remap(rgb, with([](gifmapping &m) { m.threshold = -1; })), gifbadthreshold},
        {"remap: threshold 10001", remap(rgb, with([](gifmapping &m) { m.threshold = 10001; })), gifbadthreshold},
        {"remap: transparent with 256 colours", remap(rgba, with([](gifmapping &m) { m.numcolors = 256; })),
         gifnotransparentroom},
        {"palette: no place for it", gifpalettebegin(nullptr), gifnullargument},
        {"palette: no frame", gifpaletteadd(palette, nullptr), gifnullargument},
        {"palette: no samples", gifpaletteadd(palette, &nosamples), gifnullpixels},
        {"palette: a size of 0", gifpaletteadd(palette, &badsize), gifbadsize},
        {"palette: 2 channels", gifpaletteadd(palette, &badchannels), gifbadchannels},
        {"video: a size of 0", begin([](gifvideosettings &s) { s.width = 0; }), gifbadsize},
        {"video: quality 101", begin([](gifvideosettings &s) { s.quality = 101; }), gifbadquality},
        {"video: 256 colours", begin([](gifvideosettings &s) { s.maxcolors = 256; }), gifbadmaxcolors},
        {"video: 1 colour", begin([](gifvideosettings &s) { s.maxcolors = 1; }), gifbadmaxcolors},
        {"video: dither 3", begin([](gifvideosettings &s) { s.dither = 3; }), gifbaddither},
        {"video: loops -2", begin([](gifvideosettings &s) { s.loops = -2; }), gifbadloops},
        {"video: colours without a table", begin([](gifvideosettings &s) { s.numcolors = 4; }), gifnocolormap},
        {"video: a table without colours", begin([&](gifvideosettings &s) { s.colormap = colormap; }), gifstraycolormap},
        {"video: a table of 256", begin([&](gifvideosettings &s) { s.colormap = colormap; s.numcolors = 256; }),
         gifbadnumcolors},
        {"video: look-ahead 1001", begin([](gifvideosettings &s) { s.lookahead = 1001; }), gifbadlookahead},
    };
    for (const refusal &r : table) {
        EXPECT_EQ(r.got, r.want) << r.what;
        // The text for -99 serves as the one for an unknown code. Each refusal must have a message
        // different from it, so a new code without a text of its own is noticed.
        EXPECT_STRNE(gifstrerror(r.want), gifstrerror(-99)) << r.what;
    }
    EXPECT_EQ(gifpaletteend(palette, 0, colormap, nullptr), gifnullargument);   // and freed all the same

    // A frame of another size, refused, and the video goes on.
    std::vector<uint8_t> out;
    gifvideo *video = nullptr;
    ASSERT_EQ(gifvideobegin(&video, &fine, collect, &out), gifok);
    // 5 x 4 RGB would need 60 bytes and samples has 64, so just the size differs from the video's
    // 4 x 4.
    gifrgb wrong{5, 4, 3, samples};
    EXPECT_EQ(gifvideoframe(video, &wrong, 4), gifbadframesize);
    EXPECT_EQ(gifvideoframe(video, &rgb, 4), gifok);
    EXPECT_EQ(gifvideoend(video), gifok);
    decodedanimation d = decodeanimation(out.data(), out.size());
    ASSERT_TRUE(d.ok) << d.error;
    // One frame: the refused one left no trace in the stream, and the good one after it was
    // written.
    EXPECT_EQ(d.frames.size(), 1u);
}

}  // namespace
