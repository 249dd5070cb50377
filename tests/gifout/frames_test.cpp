// Streams of frames: every case of the table is written, read back by giflib
// and composed by the GIF89a rules, and must show the pictures the frames
// given show; an optimised stream must show them too, frame for frame once
// identical pictures in a row are taken as one.  Then the blocks themselves
// (signature, control block, loop block), the arguments refused, a writer
// failing at every call and no memory.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "animations.h"

namespace {

class Frames : public ::testing::Test {
protected:
    void SetUp() override { mallocwatch::reset(); }
};

TEST_F(Frames, EveryCaseShowsTheFramesGiven)
{
    for (const animationcase &c : animationcases()) {
        for (int16_t optimize : {0, 1}) {
            if (optimize && !c.wholescreens)
                continue;
            animation a = c.make();
            a.optimize = optimize;
            int16_t r = 1;
            bytes out = encodeanimation(a, &r);
            std::string what = c.name + (optimize ? " optimised" : "");
            ASSERT_EQ(r, 0) << what;
            decodedanimation d = decodeanimation(out);
            ASSERT_TRUE(d.ok) << what << ": " << d.error;
            EXPECT_EQ(d.width, a.width) << what;
            EXPECT_EQ(d.height, a.height) << what;
            EXPECT_EQ(d.loops, a.loops) << what;
            if (optimize) {
                auto want = mergeframes(showngiven(a)), got = d.shown();
                EXPECT_EQ(got.size(), want.size()) << what << ": identical frames in a row not merged";
                got = mergeframes(got);
                EXPECT_TRUE(sameframes(got, want))
                    << what << ": " << describe(got, want);
            } else {
                auto want = showngiven(a), got = d.shown();
                EXPECT_TRUE(sameframes(got, want))
                    << what << ": " << describe(got, want);
                // Written as given: the rectangles, tables, disposals and
                // transparent indices are the caller's.
                ASSERT_EQ(d.frames.size(), a.frames.size()) << what;
                for (size_t k = 0; k < a.frames.size(); k++) {
                    const rawframe &g = a.frames[k], &f = d.frames[k];
                    EXPECT_EQ(std::tie(f.left, f.top, f.width, f.height, f.disposal, f.transparent, f.localtable, f.interlaced),
                              std::tie(g.left, g.top, g.width, g.height, g.disposal, g.transparent, g.localtable, g.interlaced))
                        << what << " frame " << k;
                }
            }
        }
    }
}

// GIF87a exactly when no block of GIF89a is needed, optimised or not: an
// optimised stream whose frames merge into one frame without a control
// block is still GIF89a when it has a loop block.
TEST_F(Frames, SignatureIsGif89aOnlyWhereAnExtensionIsNeeded)
{
    struct signaturecase {
        const char *name;
        int16_t optimize;
        bool identical;          // the second frame shows the first one's picture
        int32_t loops;
        uint16_t delay;
        int16_t disposal, transparent;
        const char *signature;
    };
    const signaturecase cases[] = {
        {"plain frames", 0, false, -1, 0, 0, -1, "GIF87a"},
        {"a loop block", 0, false, 0, 0, 0, -1, "GIF89a"},
        {"a delay", 0, false, -1, 5, 0, -1, "GIF89a"},
        {"a disposal", 0, false, -1, 0, 2, -1, "GIF89a"},
        {"a transparent index", 0, false, -1, 0, 0, 1, "GIF89a"},
        {"optimised, one picture twice", 1, true, -1, 0, 0, -1, "GIF87a"},
        {"optimised, one picture twice, looped", 1, true, 0, 0, 0, -1, "GIF89a"},
        {"optimised, one picture twice, looped 3 times", 1, true, 3, 0, 0, -1, "GIF89a"},
        {"optimised, two pictures", 1, false, -1, 0, 0, -1, "GIF89a"},
    };
    for (const signaturecase &c : cases) {
        animation a = twoframes(8, 6, 2, 41);
        a.loops = c.loops;
        a.optimize = c.optimize;
        if (c.identical)
            a.frames[1].pixels = a.frames[0].pixels;
        for (rawframe &f : a.frames) {
            f.delay = c.delay;
            f.disposal = c.disposal;
            f.transparent = c.transparent;
        }
        int16_t r = 1;
        bytes out = encodeanimation(a, &r);
        ASSERT_EQ(r, 0) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.begin() + 6), c.signature) << c.name;
        size_t blocks = 0;
        for (size_t i = 0; i + 1 < out.size(); i++)
            blocks += out[i] == 0x21 && out[i + 1] == 0xF9 && (i + 2 < out.size() && out[i + 2] == 4);
        if (c.signature == std::string("GIF87a")) {
            EXPECT_EQ(blocks, 0u) << c.name;
        }
        if (!c.optimize) {
            // A control block (21 F9) before each frame exactly when it has
            // one of its fields.
            bool control = c.delay || c.disposal || c.transparent >= 0;
            EXPECT_EQ(blocks, control ? a.frames.size() : 0) << c.name;
        }
        decodedanimation d = decodeanimation(out);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.loops, c.loops) << c.name;
        EXPECT_EQ(d.frames.size(), c.optimize && c.identical ? 1u : 2u) << c.name;
    }
}

// A struct left zero is the plain thing: a screen given only its size and
// table loops for ever and has background 0; a frame given only its size
// and pixels has the global table, no interlace, no delay, no disposal and
// no transparent pixel, so it needs no control block; pixels of value 0
// show colour 0.
TEST_F(Frames, ZeroFilledStructsAreThePlainThing)
{
    static const uint8_t colors[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    static const uint8_t pixels[6] = {0, 1, 2, 3, 0, 0};
    for (int16_t optimize : {0, 1}) {
        gifscreen screen{};
        screen.width = 3;
        screen.height = 2;
        screen.bitsperpixel = 2;
        screen.colormap = colors;
        screen.optimize = optimize;
        gifframe frame{};
        frame.width = 3;
        frame.height = 2;
        frame.pixels = pixels;
        writerlog w;
        gifstream *stream = nullptr;
        ASSERT_EQ(gifbegin(&stream, &screen, logwriter, &w), 0);
        ASSERT_EQ(gifaddframe(stream, &frame), 0);
        ASSERT_EQ(gifend(stream), 0);
        if (!optimize) {
            bytes want = hexbytes("474946383961 0300 0200 F1 00 00 0A141E 28323C 46505A 646E78"
                                  "21FF0B 4E45545343415045322E30 03 01 0000 00"
                                  "2C 0000 0000 0300 0200 00 02");
            ASSERT_GE(w.out.size(), want.size());
            EXPECT_EQ(bytes(w.out.begin(), w.out.begin() + long(want.size())), want);
        }
        decodedanimation d = decodeanimation(w.out);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.loops, 0) << "optimize " << optimize;
        ASSERT_EQ(d.frames.size(), 1u) << "optimize " << optimize;
        EXPECT_FALSE(d.frames[0].hascontrol) << "optimize " << optimize;
        std::vector<uint32_t> want;
        for (uint8_t p : pixels)
            want.push_back(showncolor(colors + 3 * p));
        EXPECT_EQ(d.shown()[0].picture, want) << "optimize " << optimize;
    }
}

// The signature goes out with the first frame: a control block that only a
// later frame needs is still written, and read, in a GIF87a stream.
TEST_F(Frames, LaterControlBlockInAGif87aStream)
{
    animation a = twoframes(8, 6, 2, 43);
    a.frames[1].delay = 9;
    a.frames[1].transparent = 0;
    int16_t r = 1;
    bytes out = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF87a");
    decodedanimation d = decodeanimation(out);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_FALSE(d.frames[0].hascontrol);
    EXPECT_TRUE(d.frames[1].hascontrol);
    EXPECT_EQ(d.frames[1].delay, 9u);
    EXPECT_EQ(d.frames[1].transparent, 0);
    auto got = d.shown(), want = showngiven(a);
    EXPECT_TRUE(sameframes(got, want));
}

// The loop block's bytes, after the global colour table; giflib reads the
// count back.
TEST_F(Frames, LoopBlockHoldsTheCount)
{
    for (int32_t loops : {-1, 0, 1, 7, 65535}) {
        animation a = twoframes(4, 4, 1, 5);
        a.loops = loops;
        int16_t r = 1;
        bytes out = encodeanimation(a, &r);
        ASSERT_EQ(r, 0);
        bytes block = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01,
                       uint8_t(loops), uint8_t(loops >> 8), 0x00};
        bool found = std::search(out.begin(), out.end(), block.begin(), block.end()) == out.begin() + 13 + 6;
        EXPECT_EQ(found, loops >= 0) << loops;
        EXPECT_EQ(decodeanimation(out).loops, loops);
    }
}

// The first bytes of a stream of one frame with every field given.
TEST_F(Frames, BlocksOfOneFrameByteForByte)
{
    animation a;
    a.width = 300;
    a.height = 2;
    a.global = {1, 2, 3, 4, 5, 6};
    a.background = 1;
    a.loops = 3;
    rawframe f;
    f.left = 258;
    f.top = 1;
    f.width = 3;
    f.height = 1;
    f.pixels = {0, 1, 2};
    f.colors = {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6};
    f.localtable = true;
    f.interlaced = true;
    f.delay = 0x1234;
    f.disposal = 3;
    f.transparent = 2;
    a.frames = {f};
    int16_t r = 1;
    bytes out = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    bytes want = hexbytes("474946383961 2C01 0200 F0 01 00  010203 040506"
                          "21FF0B 4E45545343415045322E30 03 01 0300 00"
                          "21F904 0D 3412 02 00"
                          "2C 0201 0100 0300 0100 C1 090909 080808 070707 060606 02");
    ASSERT_GE(out.size(), want.size());
    EXPECT_EQ(bytes(out.begin(), out.begin() + long(want.size())), want);
    EXPECT_EQ(out.back(), 0x3B);
}

// A stream without frames is its header and trailer.
TEST_F(Frames, NoFramesIsHeaderAndTrailer)
{
    animation a;
    a.width = 2;
    a.height = 3;
    a.global = {0, 0, 0, 255, 255, 255};
    int16_t r = 1;
    bytes out = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(out, hexbytes("474946383761 0200 0300 F0 00 00 000000 FFFFFF 3B"));
}

// Each refusal says what is wrong, writes nothing, and leaves a stream to
// go on.
TEST_F(Frames, BadArgumentsAreRefusedAndWriteNothing)
{
    animation a = twoframes(10, 8, 3, 3);
    gifscreen good = screenof(a);
    writerlog log;
    struct screencase {
        const char *name;
        std::function<void(gifscreen &)> spoil;
        int16_t result;
    };
    const uint8_t map[6] = {};
    const screencase screens[] = {
        {"width 0", [](gifscreen &s) { s.width = 0; }, gifbadsize},
        {"height -1", [](gifscreen &s) { s.height = -1; }, gifbadsize},
        {"bitsperpixel 9", [](gifscreen &s) { s.bitsperpixel = 9; }, gifbadcodesize},
        {"bitsperpixel -1", [](gifscreen &s) { s.bitsperpixel = -1; }, gifbadcodesize},
        {"a table without bitsperpixel", [&](gifscreen &s) { s.bitsperpixel = 0, s.colormap = map; }, gifstraycolormap},
        {"bitsperpixel without a table", [](gifscreen &s) { s.colormap = nullptr; }, gifnocolormap},
        {"background past the table", [](gifscreen &s) { s.background = 8; }, gifbadbackground},
        {"background -1", [](gifscreen &s) { s.background = -1; }, gifbadbackground},
        {"background 256 without a table", [](gifscreen &s) { s.bitsperpixel = 0, s.colormap = nullptr, s.background = 256; },
         gifbadbackground},
        {"loops -2", [](gifscreen &s) { s.loops = -2; }, gifbadloops},
        {"loops 65536", [](gifscreen &s) { s.loops = 65536; }, gifbadloops},
        {"optimize 2", [](gifscreen &s) { s.optimize = 2; }, gifbadoptimize},
        {"optimize -1", [](gifscreen &s) { s.optimize = -1; }, gifbadoptimize},
    };
    for (const screencase &c : screens) {
        gifscreen s = good;
        c.spoil(s);
        gifstream *stream = reinterpret_cast<gifstream *>(&log);
        EXPECT_EQ(gifbegin(&stream, &s, logwriter, &log), c.result) << c.name;
        EXPECT_EQ(stream, nullptr) << c.name;
    }
    gifstream *stream = reinterpret_cast<gifstream *>(&log);
    EXPECT_EQ(gifbegin(&stream, nullptr, logwriter, &log), gifnullargument);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(gifbegin(&stream, &good, nullptr, &log), gifnullwriter);
    EXPECT_EQ(gifbegin(nullptr, &good, logwriter, &log), gifnullargument);
    EXPECT_TRUE(log.sizes.empty());

    struct framecase {
        const char *name;
        std::function<void(gifframe &)> spoil;
        int16_t optimize;
        int16_t result;
    };
    const framecase frames[] = {
        {"left -1", [](gifframe &f) { f.left = -1; }, 0, gifoutsidescreen},
        {"top -1", [](gifframe &f) { f.top = -1; }, 0, gifoutsidescreen},
        {"past the right edge", [](gifframe &f) { f.left = 1; }, 0, gifoutsidescreen},
        {"past the bottom", [](gifframe &f) { f.top = 1; }, 0, gifoutsidescreen},
        {"wider than the screen", [](gifframe &f) { f.width = 11; }, 0, gifoutsidescreen},
        {"width 0", [](gifframe &f) { f.width = 0; }, 0, gifbadsize},
        {"height 0", [](gifframe &f) { f.height = 0; }, 0, gifbadsize},
        {"width -5", [](gifframe &f) { f.width = -5; }, 0, gifbadsize},
        {"no pixels", [](gifframe &f) { f.pixels = nullptr; }, 0, gifnullpixels},
        {"bitsperpixel 9", [&](gifframe &f) { f.bitsperpixel = 9, f.colormap = map; }, 0, gifbadcodesize},
        {"bitsperpixel -1", [&](gifframe &f) { f.bitsperpixel = -1, f.colormap = map; }, 0, gifbadcodesize},
        {"a local table without bitsperpixel", [&](gifframe &f) { f.colormap = map; }, 0, gifstraycolormap},
        {"bitsperpixel without a table", [](gifframe &f) { f.bitsperpixel = 1; }, 0, gifnocolormap},
        {"interlace 2", [](gifframe &f) { f.interlace = 2; }, 0, gifbadinterlace},
        {"disposal 4", [](gifframe &f) { f.disposal = 4; }, 0, gifbaddisposal},
        {"disposal -1", [](gifframe &f) { f.disposal = -1; }, 0, gifbaddisposal},
        {"transparency 2", [](gifframe &f) { f.transparency = 2; }, 0, gifbadtransparency},
        {"transparency -1", [](gifframe &f) { f.transparency = -1; }, 0, gifbadtransparency},
        {"transparent index past the table", [](gifframe &f) { f.transparency = 1, f.transparentindex = 8; }, 0,
         gifbadtransparentindex},
        {"transparent index past a local table", [&](gifframe &f) {
             f.bitsperpixel = 1, f.colormap = map, f.transparency = 1, f.transparentindex = 2; }, 0,
         gifbadtransparentindex},
        {"transparent index -1", [](gifframe &f) { f.transparency = 1, f.transparentindex = -1; }, 0,
         gifbadtransparentindex},
        {"a part of the screen, optimised", [](gifframe &f) { f.width = 9; }, 1, gifnotwholescreen},
        {"off the corner, optimised", [](gifframe &f) { f.left = 1, f.width = 9; }, 1, gifnotwholescreen},
        {"past the right edge, optimised", [](gifframe &f) { f.left = 1; }, 1, gifnotwholescreen},
    };
    for (const framecase &c : frames) {
        writerlog w;
        gifscreen s = good;
        s.optimize = c.optimize;
        gifstream *st = nullptr;
        ASSERT_EQ(gifbegin(&st, &s, logwriter, &w), 0);
        gifframe f = frameof(a.frames[0]);
        c.spoil(f);
        EXPECT_EQ(gifaddframe(st, &f), c.result) << c.name;
        EXPECT_TRUE(w.out.empty()) << c.name;
        // The stream goes on: a good frame after it is written.
        gifframe ok = frameof(a.frames[0]);
        EXPECT_EQ(gifaddframe(st, &ok), 0) << c.name;
        EXPECT_EQ(gifend(st), 0) << c.name;
        decodedanimation d = decodeanimation(w.out);
        EXPECT_TRUE(d.ok && d.frames.size() == 1) << c.name << ": " << d.error;
    }

    // A transparent index is free while transparency is 0.
    {
        writerlog w;
        gifstream *st = nullptr;
        ASSERT_EQ(gifbegin(&st, &good, logwriter, &w), 0);
        gifframe f = frameof(a.frames[0]);
        f.transparentindex = 300;
        EXPECT_EQ(gifaddframe(st, &f), 0);
        EXPECT_EQ(gifend(st), 0);
        decodedanimation d = decodeanimation(w.out);
        ASSERT_TRUE(d.ok && d.frames.size() == 1) << d.error;
        EXPECT_EQ(d.frames[0].transparent, -1);
    }

    // No table at all: a frame without a local one on a screen without a
    // global one.
    animation bare = twoframes(4, 4, 2, 9);
    bare.global.clear();
    gifscreen s = screenof(bare);
    writerlog w;
    gifstream *st = nullptr;
    ASSERT_EQ(gifbegin(&st, &s, logwriter, &w), 0);
    gifframe f = frameof(bare.frames[0]);
    EXPECT_EQ(gifaddframe(st, &f), gifnocolortable);
    EXPECT_EQ(gifaddframe(st, nullptr), gifnullargument);
    EXPECT_EQ(gifaddframe(nullptr, &f), gifnullargument);
    EXPECT_EQ(gifend(st), 0);
    EXPECT_EQ(gifend(nullptr), gifnullargument);
    EXPECT_EQ(w.out, hexbytes("474946383761 0400 0400 70 00 00 3B"));
}

// A writer failing at its n-th call, for every n the stream makes: every
// call from then on returns its code, nothing more is written, and what was
// written is the stream's beginning.
TEST_F(Frames, WriterFailingAtEveryCallEndsTheStream)
{
    for (const animationcase &c : animationcases()) {
        for (int16_t optimize : {0, 1}) {
            if (optimize && !c.wholescreens)
                continue;
            animation a = c.make();
            a.optimize = optimize;
            writerlog whole;
            int16_t r = 1;
            bytes all = encodeanimation(a, &r, &whole);
            ASSERT_EQ(r, 0) << c.name;
            for (long n = 1; n <= long(whole.sizes.size()); n++) {
                writerlog w;
                w.failat = n;
                w.failcode = int(-100 - n);
                gifscreen screen = screenof(a);
                gifstream *stream = nullptr;
                ASSERT_EQ(gifbegin(&stream, &screen, logwriter, &w), 0);
                int16_t first = 0;
                for (const rawframe &rf : a.frames) {
                    gifframe f = frameof(rf);
                    int16_t fr = gifaddframe(stream, &f);
                    if (first)
                        EXPECT_EQ(fr, first) << c.name << " fails at " << n << ": a later frame";
                    else
                        first = fr;
                }
                int16_t er = gifend(stream);
                EXPECT_EQ(first ? first : er, int16_t(-100 - n)) << c.name << " fails at " << n;
                if (first) {
                    EXPECT_EQ(er, first) << c.name << " fails at " << n;
                }
                EXPECT_FALSE(w.calledafterfailure) << c.name << " fails at " << n;
                EXPECT_FALSE(w.emptywrite) << c.name;
                EXPECT_TRUE(std::equal(w.out.begin(), w.out.end(), all.begin())) << c.name << " fails at " << n;
            }
        }
    }
}

// A writer's code that an int16_t cannot hold comes back as gifwritefailed.
TEST_F(Frames, WideWriterCodeIsWriteFailed)
{
    animation a = twoframes(5, 5, 2, 1);
    writerlog w;
    w.failat = 1;
    w.failcode = 1 << 20;
    int16_t r = 0;
    encodeanimation(a, &r, &w);
    EXPECT_EQ(r, gifwritefailed);
}

TEST_F(Frames, NoMemoryForTheStream)
{
    animation a = twoframes(64, 64, 8, 2);
    for (int16_t optimize : {0, 1}) {
        a.optimize = optimize;
        gifscreen s = screenof(a);
        writerlog w;
        gifstream *stream = reinterpret_cast<gifstream *>(&w);
        mallocwatch::refuse = true;
        int16_t r = gifbegin(&stream, &s, logwriter, &w);
        mallocwatch::refuse = false;
        EXPECT_EQ(r, gifnomemory);
        EXPECT_EQ(stream, nullptr);
        EXPECT_TRUE(w.sizes.empty());
    }
}

// An optimised stream holds six bytes a pixel of its screen: at the
// largest screens that is more than a 32-bit size_t holds.  Where it does
// not fit, gifbegin asks for nothing and says no memory; where it does, it
// asks for all of it, never for a sum that wrapped around.  A stream that
// is not optimised asks for the same few hundred KiB at every size.
TEST_F(Frames, LargestScreensAskForAllTheyNeed)
{
    struct sizecase {
        int16_t width, height, optimize;
    };
    const sizecase cases[] = {
        {32767, 21845, 1}, {32767, 21846, 1}, {32767, 32767, 1}, {32767, 32767, 0},
    };
    for (const sizecase &c : cases) {
        const uint8_t colors[6] = {};
        gifscreen s{};
        s.width = c.width;
        s.height = c.height;
        s.bitsperpixel = 1;
        s.colormap = colors;
        s.optimize = c.optimize;
        writerlog w;
        gifstream *stream = reinterpret_cast<gifstream *>(&w);
        mallocwatch::reset();
        mallocwatch::refuse = true;
        int16_t r = gifbegin(&stream, &s, logwriter, &w);
        mallocwatch::refuse = false;
        std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) +
                           (c.optimize ? " optimised" : "");
        EXPECT_EQ(r, gifnomemory) << what;
        EXPECT_EQ(stream, nullptr) << what;
        const uint64_t pixels = uint64_t(c.width) * uint64_t(c.height);
        const uint64_t need = c.optimize ? 6 * pixels : 0, room = 1 << 20;
        if (need > SIZE_MAX) {
            EXPECT_EQ(mallocwatch::calls, 0) << what;
        } else if (mallocwatch::calls || need + room <= SIZE_MAX) {
            EXPECT_GE(uint64_t(mallocwatch::asked), need) << what;
            EXPECT_LT(uint64_t(mallocwatch::asked), need + room) << what;
        }
    }
}

// One allocation a stream, freed by gifend on every path, however many
// frames it takes.
TEST_F(Frames, OneAllocationWhateverTheFrames)
{
    for (int16_t optimize : {0, 1})
        for (int frames : {1, 40}) {
            animation a = movingsprite(48, 32, frames, 77);
            a.optimize = optimize;
            mallocwatch::reset();
            int16_t r = 1;
            encodeanimation(a, &r);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(mallocwatch::allocs.load(), 1) << frames << " frames, optimize " << optimize;
            EXPECT_EQ(mallocwatch::frees.load(), 1);
        }
}

// Identical frames merge by adding their delays, up to what 16 bits hold.
TEST_F(Frames, IdenticalFramesMergeTheirDelays)
{
    animation a = twoframes(6, 4, 2, 12);
    a.optimize = 1;
    rawframe first = a.frames[0], second = a.frames[1];
    // The colour under a transparent pixel does not count.
    rawframe same = first;
    same.transparent = 3;
    same.pixels.assign(same.pixels.size(), 3);
    rawframe hidden = same;
    hidden.colors[9] ^= 0xFF;
    first.delay = 10;
    second.delay = 40000;
    rawframe second2 = second, second3 = second;
    second2.delay = 25535;   // sums to 65535: merged
    second3.delay = 1;       // would pass it: a frame of its own
    a.frames = {first, first, first, second, second2, second3, same, hidden};
    int16_t r = 1;
    bytes out = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    decodedanimation d = decodeanimation(out);
    ASSERT_TRUE(d.ok) << d.error;
    auto shown = d.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].delay, 30u);
    EXPECT_EQ(shown[1].delay, 65535u);
    EXPECT_EQ(shown[2].delay, 1u);
    EXPECT_EQ(shown[3].delay, 0u);
    EXPECT_EQ(shown[3].picture, shownpicture(shown[3].picture.size(), 0));
}

// What the optimiser writes: for a sprite over a background only a small
// rectangle a frame, and less than the frames as given.
TEST_F(Frames, OptimisedSpriteWritesSmallRectanglesAndFewerBytes)
{
    animation a = movingsprite(200, 120, 30, 4);
    int16_t r = 1;
    bytes plain = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    a.optimize = 1;
    bytes small = encodeanimation(a, &r);
    ASSERT_EQ(r, 0);
    decodedanimation d = decodeanimation(small);
    ASSERT_TRUE(d.ok) << d.error;
    for (size_t k = 1; k < d.frames.size(); k++)
        EXPECT_LE(d.frames[k].width * d.frames[k].height, 3 * spriteside * spriteside) << k;
    EXPECT_LT(small.size() * 4, plain.size());
}

animation casenamed(const std::string &name)
{
    for (const animationcase &c : animationcases())
        if (c.name == name)
            return c.make();
    ADD_FAILURE() << "no case " << name;
    return animation{};
}

// The distinct colours a written frame's pixels show, the transparent
// index left out.
size_t colorsshown(const rawframe &f)
{
    std::set<uint32_t> colors;
    for (uint8_t v : f.pixels)
        if (int(v) != f.transparent)
            colors.insert(showncolor(&f.colors[3 * size_t(v)]));
    return colors.size();
}

// The optimiser rewrites tables: a table holds only the colours written
// (each once, plus the transparent index), in as few bits as hold them; a
// local table goes only where the global one does not serve; a lone
// frame's table is the global one.  (The frames are shown exactly: the
// table of cases checks that, through every decoder.)
TEST_F(Frames, OptimisedTablesHoldOnlyTheColoursWritten)
{
    const char *names[] = {"one frame of 2 colours from a local table of 256, twice",
                           "local tables of the global colours reordered, with repeated entries",
                           "a few colours changing in a table of 256, and a frame of 256 colours",
                           "transparent pixels in a frame of few colours over a local table",
                           "a sprite over a background", "global and local tables"};
    for (const char *name : names) {
        animation a = casenamed(name);
        int16_t r = 1;
        bytes plain = encodeanimation(a, &r);
        ASSERT_EQ(r, 0) << name;
        a.optimize = 1;
        bytes out = encodeanimation(a, &r);
        ASSERT_EQ(r, 0) << name;
        decodedanimation d = decodeanimation(out);
        ASSERT_TRUE(d.ok) << name << ": " << d.error;
        EXPECT_LT(out.size(), plain.size()) << name;
        for (size_t k = 0; k < d.frames.size(); k++) {
            const rawframe &f = d.frames[k];
            size_t entries = f.colors.size() / 3, needed = colorsshown(f) + (f.transparent >= 0);
            if (f.localtable || (k == 0 && d.frames.size() == 1)) {
                // The table's own: no larger than twice what it must hold.
                EXPECT_LE(entries, std::max<size_t>(2, 2 * needed - 1)) << name << " frame " << k;
            }
            if (f.localtable) {
                // The global table written could not serve, or costs more.
                bytes global;
                if (out[10] & 0x80)
                    global.assign(out.begin() + 13, out.begin() + 13 + 3 * (2 << (out[10] & 7)));
                size_t missing = 0;
                std::set<uint32_t> inglobal;
                for (size_t i = 0; i + 2 < global.size(); i += 3)
                    inglobal.insert(showncolor(&global[i]));
                for (uint8_t v : f.pixels)
                    if (int(v) != f.transparent)
                        missing += !inglobal.count(showncolor(&f.colors[3 * size_t(v)]));
                EXPECT_TRUE(missing > 0 || entries * 4 <= global.size() / 3) << name << " frame " << k;
            }
        }
    }

    // The lone frame: its 2 colours make a global table of 2 entries, where
    // the frames as given take 8 global and 256 local ones.
    animation lone = casenamed("one frame of 2 colours from a local table of 256, twice");
    lone.optimize = 1;
    int16_t r = 1;
    decodedanimation d = decodeanimation(encodeanimation(lone, &r));
    ASSERT_EQ(r, 0);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_FALSE(d.frames[0].localtable);
    EXPECT_EQ(d.frames[0].colors.size(), 6u);

    // The sprite's frames after the first: the global table serves its
    // colours, or a local table of a few entries costs less.
    animation sprite = casenamed("local tables of the global colours reordered, with repeated entries");
    sprite.optimize = 1;
    d = decodeanimation(encodeanimation(sprite, &r));
    ASSERT_EQ(r, 0);
    for (size_t k = 1; k < d.frames.size(); k++)
        EXPECT_TRUE(!d.frames[k].localtable || d.frames[k].colors.size() <= 3 * 16) << k;
}

// Random sequences through the optimiser: changes anywhere, sprites,
// scrolling, noise, transparency coming and going, every table size, with
// and without local tables and interlace.
TEST_F(Frames, OptimisedRandomSequencesShowTheFramesGiven)
{
    for (unsigned seed = 1; seed <= 150; seed++) {
        animation a = randomsequence(seed);
        a.optimize = 1;
        int16_t r = 1;
        bytes out = encodeanimation(a, &r);
        ASSERT_EQ(r, 0) << seed;
        decodedanimation d = decodeanimation(out);
        ASSERT_TRUE(d.ok) << seed << ": " << d.error;
        auto want = mergeframes(showngiven(a)), got = mergeframes(d.shown());
        ASSERT_TRUE(sameframes(got, want))
            << "seed " << seed << ": " << describe(got, want);
    }
}

}  // namespace
