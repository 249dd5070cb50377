// The stream writer: header and descriptor bytes, colour tables and their
// scaling, and what each failure leaves written.
#include <gtest/gtest.h>

#include "encodersupport.h"

namespace {

class Writer : public ::testing::Test {
protected:
    void SetUp() override { mallocwatch::reset(); }
};

// The colour table bytes writegif gives for a table of 2^bits entries.
bytes colortable(const bytes &map, int16_t bits, int16_t colorres, int16_t scale)
{
    // The result starts at 1, so a 0 afterwards must have been stored by the call.
    int16_t r = 1;
    bytes out = encodegif({0}, 1, 1, bits, map.data(), colorres, scale, 0, &r);
    EXPECT_EQ(r, 0);
    // Three bytes an entry: 1 bit gives 6 bytes, 8 bits give 768. The table starts at offset 13,
    // after the signature and screen descriptor; a stream too short to hold it comes back empty
    // and fails the caller's comparison.
    size_t n = size_t(3) << bits;
    return out.size() >= 13 + n ? bytes(out.begin() + 13, out.begin() + 13 + long(n)) : bytes();
}

bytes slice(const bytes &b, size_t from, size_t count)
{
    // A range that runs past the end gives an empty vector instead of an invalid read, so
    // comparing it with bytes that are not empty simply fails.
    return from + count <= b.size() ? bytes(b.begin() + long(from), b.begin() + long(from + count)) : bytes();
}

TEST_F(Writer, TheDriversArgumentsGiveTheKnownStream)
{
    bytes palette = makecolormap(8, 1);
    for (auto &v : palette)
        v &= 15;
    auto pixels = makepicture(pattern::smooth, 320, 200, 8, 2);
    int16_t r = 1;
    bytes out = encodegif(pixels, 320, 200, 8, palette.data(), 4, 1, 0, &r);
    ASSERT_EQ(r, 0);
    // The flag byte B7 is 0x80 for a colour table, 3 << 4 for colorres 4 and 7 for 2^8 entries.
    // Width 320 is 0x0140 and goes out as 40 01.
    EXPECT_EQ(slice(out, 0, 13), hexbytes("47 49 46 38 37 61 40 01 C8 00 B7 00 00"));
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(out[13 + i], palette[i] * 17) << "colour byte " << i;
    EXPECT_EQ(slice(out, 781, 10), hexbytes("2C 00 00 00 00 40 01 C8 00 00"));
    EXPECT_EQ(out[791], 0x08);
    EXPECT_EQ(out.back(), 0x3B);
    // Between descriptor and trailer: the compressor's section, untouched.
    bytes section = encodesection(8, pixels);
    EXPECT_EQ(slice(out, 791, out.size() - 792), section);
    EXPECT_EQ(encodepicture(pixels, 320, 200, 8, palette.data(), 4, 1, 0), out);
}

struct scalecase {
    int16_t colorres;
    uint8_t value;
    // This is value * 255 / (2^colorres - 1), rounded down: 6 at colorres 3 is 1530 / 7 = 218.57,
    // so 218.
    uint8_t scaled;
};

TEST_F(Writer, ScalingStretchesEachResolutionTo255)
{
    const scalecase cases[] = {
        {1, 0, 0},     {1, 1, 255},
        {2, 1, 85},    {2, 2, 170},   {2, 3, 255},
        {3, 1, 36},    {3, 6, 218},   {3, 7, 255},
        {4, 0, 0x00},  {4, 1, 0x11},  {4, 8, 0x88},  {4, 15, 0xFF},
        {5, 1, 8},     {5, 16, 131},  {5, 31, 255},
        {6, 1, 4},     {6, 32, 129},  {6, 63, 255},
        {7, 1, 2},     {7, 64, 128},  {7, 127, 255},
        {8, 0, 0},     {8, 1, 1},     {8, 128, 128}, {8, 255, 255},
    };
    for (const scalecase &c : cases) {
        const bytes map(6, c.value);   // two entries
        EXPECT_EQ(colortable(map, 1, c.colorres, 1), bytes(6, c.scaled))
            << "colorres " << c.colorres << " value " << int(c.value);
        bytes picture = encodepicture({0}, 1, 1, 1, map.data(), c.colorres, 1, 0);
        EXPECT_EQ(slice(picture, 13, 6), bytes(6, c.scaled)) << "colorres " << c.colorres << " value " << int(c.value);
    }
    bytes all(768);
    for (int i = 0; i < 768; i++)
        all[i] = uint8_t(i);
    EXPECT_EQ(colortable(all, 8, 8, 1), all) << "colorres 8 keeps every value";
}

// writegifpicture writes a value above 2^colorres - 1 as 255.
TEST_F(Writer, ValuesAboveTheResolutionScaleTo255)
{
    // The loop stops at 7 because at colorres 8 the top value is 255, which a byte cannot exceed.
    for (int16_t colorres = 1; colorres <= 7; colorres++) {
        const int top = (1 << colorres) - 1;
        // At colorres 4, top is 15: 15 gives 255; 16, 200 and 255 lie above it and are clamped; 0
        // stays 0; 7 gives 7 * 255 / 15 = 119. The multiplication has to come before the division,
        // as 7 / 15 alone would be 0.
        bytes map = {uint8_t(top), uint8_t(top + 1), 200, 255, 0, uint8_t(top / 2)};
        bytes want = {255, 255, 255, 255, 0, uint8_t(top / 2 * 255 / top)};
        int16_t r = 1;
        bytes out = encodepicture({1, 0}, 2, 1, 1, map.data(), colorres, 1, 0, &r);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(slice(out, 13, 6), want) << "colorres " << colorres;
        decodedgif g = giflibdecode(out);
        ASSERT_EQ(g.error, "");
        EXPECT_EQ(g.colors, want) << "colorres " << colorres;
    }
}

// Without scaling, and with colorres 0 where there is nothing to scale from,
// the colour-table bytes go out as given.
TEST_F(Writer, UnscaledValuesGoOutUnchanged)
{
    bytes all(768);
    // Because 5 is odd, its multiples modulo 256 run through all byte values, including those a
    // small colorres could not hold.
    for (int i = 0; i < 768; i++)
        all[i] = uint8_t(i * 5);
    for (int16_t colorres = 0; colorres <= 8; colorres++) {
        EXPECT_EQ(colortable(all, 8, colorres, 0), all) << "colorres " << colorres;
        EXPECT_EQ(slice(encodepicture({0}, 1, 1, 8, all.data(), colorres, 0, 0), 13, 768), all)
            << "colorres " << colorres;
    }
    // With colorres 0 the top value would be (1 << 0) - 1 = 0, and scaling by it would divide by
    // zero, so the scale argument must have no effect there.
    EXPECT_EQ(colortable(all, 8, 0, 1), all) << "colorres 0 with scale";
    EXPECT_EQ(slice(encodepicture({0}, 1, 1, 8, all.data(), 0, 1, 0), 13, 768), all) << "colorres 0 with scale";

    int16_t r = 1;
    bytes out = encodegif({1, 0}, 2, 1, 8, all.data(), 0, 1, 0, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(out[10], 0xF7) << "colorres 0 announces (0 - 1) & 7";
    EXPECT_EQ(slice(out, 13, 768), all);
}

TEST_F(Writer, TheColourTableHasTwoToTheBitsPerPixelEntries)
{
    for (int16_t bits = 1; bits <= 8; bits++) {
        for (int16_t colorres : {1, 4, 8}) {
            bytes map = makecolormap(bits, unsigned(bits));   // exactly 2^bits entries
            bytes out = encodegif({}, 10, 20, bits, map.data(), colorres, 0, 0);
            ASSERT_GT(out.size(), 13 + map.size() + 10) << "bits " << bits;
            EXPECT_EQ(out[10], 0x80 | ((colorres - 1) << 4) | (bits - 1)) << "bits " << bits;
            EXPECT_EQ(slice(out, 13, map.size()), map);
            // The image separator straight after the table shows that no entry is missing or
            // added: with 3 bits the table is 24 bytes and 0x2C stands at offset 37.
            EXPECT_EQ(out[13 + map.size()], 0x2C) << "bits " << bits;
        }
    }
}

TEST_F(Writer, WithoutAColourMapTheImageFollowsTheScreen)
{
    for (int16_t colorres = 1; colorres <= 8; colorres++) {
        int16_t r = 1;
        bytes out = encodegif({}, 320, 200, 8, nullptr, colorres, 1, 0, &r);
        ASSERT_EQ(r, 0);
        // With a null map the 0x80 flag and the size field stay 0, leaving only colorres: 8 gives
        // 0x70. Scaling is on, but has no table to act on.
        EXPECT_EQ(out[10], (colorres - 1) << 4) << "colorres " << colorres;
        EXPECT_EQ(slice(out, 13, 10), hexbytes("2C 00 00 00 00 40 01 C8 00 00"));
        // Clear code 256 and end code 257 take 9 bits each: 256 | 257 << 9 = 0x20300, sent low
        // byte first as 00 03 02. A zero-length block and the trailer 3B follow.
        EXPECT_EQ(slice(out, 23, out.size() - 23), hexbytes("08 03 00 03 02 00 3B"));
    }
}

TEST_F(Writer, DescriptorFieldsAreLittleEndian)
{
    struct { int16_t width, height; const char *screen; } cases[] = {
        {320, 200, "40 01 C8 00"},
        {4096, 4096, "00 10 00 10"},
        {0x1234, 0x0102, "34 12 02 01"},
        {1, 32767, "01 00 FF 7F"},
    };
    for (auto c : cases) {
        bytes out = encodegif({}, c.width, c.height, 8, nullptr, 4, 0, 0);
        EXPECT_EQ(slice(out, 6, 7), hexbytes((std::string(c.screen) + " 30 00 00").c_str()));
        EXPECT_EQ(slice(out, 13, 10), hexbytes((std::string("2C 00 00 00 00 ") + c.screen + " 00").c_str()));
        // Above a million pixels the vector stays empty and the array call is skipped. That
        // happens for 4096 x 4096 (16777216) and 0x1234 x 0x0102 (1202280); the pictures of 64000
        // and 32767 pixels are run.
        std::vector<int16_t> one(size_t(c.width) * size_t(c.height) > 1000000 ? 0 : size_t(c.width) * size_t(c.height), 3);
        if (!one.empty()) {
            bytes picture = encodepicture(one, c.width, c.height, 8, nullptr, 4, 0, 0);
            EXPECT_EQ(slice(picture, 0, 23), slice(out, 0, 23)) << c.screen;
        }
    }
}

TEST_F(Writer, OnlyBitZeroOfInterlaceCounts)
{
    struct { int16_t interlace; uint8_t flags; } cases[] = {{0, 0x00}, {1, 0x40}, {2, 0x00}, {3, 0x40}, {-1, 0x40}};
    for (auto c : cases) {
        feed::reset({0, 1, 1, 0});
        capture::reset();
        ASSERT_EQ(writegif(feed::source, capture::sink, 2, 2, 1, c.interlace, 1, 0, nullptr), 0);
        // Without a colour table the image descriptor starts at 13, so its tenth byte, the flags,
        // is at 22. The value -1 counts as interlaced because its lowest bit is set in two's
        // complement.
        EXPECT_EQ(capture::written[22], c.flags) << "interlace " << c.interlace;
        bytes plain = capture::written;
        // The same pixels either way: the source gives them in its own order.
        feed::reset({0, 1, 1, 0});
        capture::reset();
        ASSERT_EQ(writegif(feed::source, capture::sink, 2, 2, 1, 1 - (c.interlace & 1), 1, 0, nullptr), 0);
        EXPECT_EQ(slice(capture::written, 23, 10), slice(plain, 23, 10));
    }
}

TEST_F(Writer, AnEmptySourceStillGivesACompleteStream)
{
    bytes map = makecolormap(8, 3);
    int16_t r = 1;
    bytes out = encodegif({}, 320, 200, 8, map.data(), 8, 0, 0, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(out.size(), 13 + 768 + 10 + 6 + 1u);
    EXPECT_EQ(slice(out, 791, 7), hexbytes("08 03 00 03 02 00 3B"));

    // A source that stays at its end, like the driver's, gives an empty image
    // the second time.
    feed::reset(makepicture(pattern::random, 16, 16, 8, 4));
    capture::reset();
    ASSERT_EQ(writegif(feed::source, capture::sink, 16, 16, 8, 0, 8, 0, map.data()), 0);
    EXPECT_GT(capture::written.size(), 13 + 768 + 10 + 6 + 1u);
    capture::reset();
    ASSERT_EQ(writegif(feed::source, capture::sink, 16, 16, 8, 0, 8, 0, map.data()), 0);
    EXPECT_EQ(capture::written.size(), 13 + 768 + 10 + 6 + 1u);
    EXPECT_EQ(slice(capture::written, 791, 7), hexbytes("08 03 00 03 02 00 3B"));
}

// A sink refusing its k-th call, for every k of a stream with a colour table
// and several sub-blocks: k calls, the first k - 1 bytes, its code back.
TEST_F(Writer, ARefusedByteStopsTheStreamWhereverItFalls)
{
    bytes map = makecolormap(4, 5);
    auto pixels = makepicture(pattern::random, 40, 30, 4, 6);
    bytes full = encodegif(pixels, 40, 30, 4, map.data(), 4, 0, 0);
    ASSERT_GT(full.size(), 13 + 48 + 10 + 2 * 256u);
    // The last round, one past the length, never meets its refusal and shows that the whole stream
    // comes out with result 0.
    for (long k = 1; k <= long(full.size()) + 1; k++) {
        // The codes are negative, small positive and the largest int16_t: both signs must count as
        // a refusal and come back unaltered.
        int16_t code = int16_t(k % 3 == 0 ? -4 : k % 3 == 1 ? 5 : 32767);
        feed::reset(pixels);
        capture::reset(k, code);
        mallocwatch::reset();
        int16_t r = writegif(feed::source, capture::sink, 40, 30, 4, 0, 4, 0, map.data());
        EXPECT_EQ(mallocwatch::allocs, mallocwatch::frees);
        if (k > long(full.size())) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(capture::written, full);
            continue;
        }
        ASSERT_EQ(r, code) << "refused call " << k;
        ASSERT_EQ(capture::calls, k) << "refused call " << k;
        ASSERT_FALSE(capture::calledafterfailure) << "refused call " << k;
        ASSERT_EQ(capture::written, slice(full, 0, size_t(k - 1))) << "refused call " << k;
    }
}

TEST_F(Writer, ASourceErrorPassesThroughWithoutTrailer)
{
    bytes map = makecolormap(8, 7);
    auto pixels = makepicture(pattern::random, 50, 40, 8, 8);
    bytes full = encodegif(pixels, 50, 40, 8, map.data());
    // With 2000 pixels, call 2000 asks for the last pixel and call 2001 is the one that would
    // report the end, so the error is also met in place of the end.
    for (long at : {1L, 2L, 700L, 1999L, 2000L, 2001L}) {
        feed::reset(pixels, at, -7);
        capture::reset();
        EXPECT_EQ(writegif(feed::source, capture::sink, 50, 40, 8, 0, 8, 0, map.data()), -7) << at;
        const bytes &w = capture::written;
        ASSERT_LT(w.size(), full.size());
        EXPECT_EQ(w, slice(full, 0, w.size())) << at;
        // The code-size byte and whole sub-blocks after the descriptors, no trailer.
        size_t pos = 13 + 768 + 10 + 1;
        // Each step skips a count byte and its data. A block cut short would carry pos past the
        // end, so equality below means that the last block is whole.
        while (pos < w.size())
            pos += 1 + w[pos];
        EXPECT_EQ(pos, w.size()) << at;
        EXPECT_EQ(mallocwatch::allocs, mallocwatch::frees);
    }
}

// writegif writes the header through its sink before it allocates; without
// memory that header stays written, and nothing follows it.
TEST_F(Writer, NoMemoryEndsTheStreamAfterTheDescriptors)
{
    bytes map = makecolormap(8, 9);
    mallocwatch::refuse = true;
    int16_t r = 0;
    bytes out = encodegif({1, 2, 3}, 3, 1, 8, map.data(), 8, 0, 0, &r);
    // Memory has to be available again for the reference stream made in the last check, and
    // feed::calls has to be read before that run uses the feed again.
    mallocwatch::refuse = false;
    EXPECT_EQ(r, gifnomemory);
    EXPECT_EQ(feed::calls, 0);
    EXPECT_EQ(out, slice(encodegif({1, 2, 3}, 3, 1, 8, map.data()), 0, 13 + 768 + 10)) << "no code-size byte, no trailer";
}

TEST_F(Writer, TheTrailersResultIsTheResult)
{
    bytes full = encodegif({3, 1, 2}, 3, 1, 2, nullptr);
    feed::reset({3, 1, 2});
    // The trailer is the last byte, so refusing call number full.size() hits exactly that one.
    capture::reset(long(full.size()), -4);
    // writegif takes colorres before interlace and the bits per pixel after it: 8, 0, 2 here
    // matches encodegif's bits 2 with its default colorres.
    EXPECT_EQ(writegif(feed::source, capture::sink, 3, 1, 8, 0, 2, 0, nullptr), -4);
    EXPECT_EQ(capture::written, slice(full, 0, full.size() - 1));

    feed::reset({3, 1, 2});
    capture::reset(1, 17);
    EXPECT_EQ(writegif(feed::source, capture::sink, 3, 1, 8, 0, 2, 0, nullptr), 17);
    EXPECT_EQ(capture::calls, 1);
    EXPECT_EQ(feed::calls, 0);
}

}  // namespace
