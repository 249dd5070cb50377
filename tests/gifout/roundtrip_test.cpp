// Round trips through independent decoders: every stream writegif and
// writegifpicture make is read back by giflib, and every image data section
// by the LZW reader of the test support.
#include <gtest/gtest.h>

#include "encodersupport.h"

namespace {

// Kept by hand: a pattern missing here goes untested by both tests that loop over it, and nameof
// needs a case for it too.
const pattern allpatterns[] = {pattern::flat,   pattern::hstripes, pattern::vstripes,
                               pattern::smooth, pattern::random,   pattern::fewvalues};

// Gives failure messages a readable label. With no default case, compilers that check switches
// over enums can warn when an enumerator is left out; the "?" is for such values.
const char *nameof(pattern p)
{
    switch (p) {
    case pattern::flat: return "flat";
    case pattern::hstripes: return "hstripes";
    case pattern::vstripes: return "vstripes";
    case pattern::smooth: return "smooth";
    case pattern::random: return "random";
    case pattern::fewvalues: return "fewvalues";
    }
    return "?";
}

struct size2 {
    int16_t width, height;
};
// From one pixel to pictures that fill the 12-bit table many times over.
const size2 sizes[] = {{1, 1}, {7, 3}, {1, 600}, {320, 200}, {700, 500}};

TEST(Roundtrip, GiflibReadsEveryPictureWritegifMakes)
{
    unsigned seed = 1;
    // 8 depths, 6 patterns and 5 sizes make 240 pictures, each encoded twice, plain and
    // interlaced.
    for (int16_t bits = 1; bits <= 8; bits++)
        for (pattern kind : allpatterns)
            for (size2 sz : sizes) {
                // Raised before use, so each picture has its own repeatable seed, starting at 2.
                // The failure message leaves it out, but it follows from the loops: bits 2,
                // hstripes, 7x3 is 2 + 30 + 5 + 1 = 38.
                seed++;
                auto pixels = makepicture(kind, sz.width, sz.height, bits, seed);
                bytes map = makecolormap(bits, seed);
                // Starts nonzero, so an encoder call that stores no result fails the check below.
                int16_t r = 1;
                bytes out = encodegif(pixels, sz.width, sz.height, bits, map.data(), 8, 0, 0, &r);
                std::string what = std::string(nameof(kind)) + " " + std::to_string(sz.width) + "x" +
                                   std::to_string(sz.height) + " bits " + std::to_string(bits);
                ASSERT_EQ(r, 0) << what;
                decodedgif g = giflibdecode(out);
                ASSERT_EQ(g.error, "") << what;
                EXPECT_EQ(g.width, sz.width) << what;
                EXPECT_EQ(g.height, sz.height) << what;
                // The map was passed with a colour resolution of 8, where scaling by 255 / 255
                // changes nothing, so it must come back byte for byte.
                EXPECT_EQ(g.colors, map) << what;
                ASSERT_EQ(g.pixels, bytes(pixels.begin(), pixels.end())) << what;
                // Interlaced, writegifpicture reorders the rows itself, and
                // giflib puts them back in place.
                bytes laced = encodepicture(pixels, sz.width, sz.height, bits, map.data(), 8, 0, 1, &r);
                ASSERT_EQ(r, 0) << what;
                decodedgif h = giflibdecode(laced);
                ASSERT_EQ(h.error, "") << what;
                EXPECT_TRUE(h.interlaced) << what;
                ASSERT_EQ(h.pixels, bytes(pixels.begin(), pixels.end())) << what << " interlaced";
            }
}

TEST(Roundtrip, GiflibSeesTheScaledColoursAndTheFlags)
{
    for (int16_t colorres = 1; colorres <= 8; colorres++) {
        bytes map = makecolormap(8, unsigned(colorres));
        // Keeps each component within colorres bits, so that its scaled value stays within 255.
        for (auto &v : map)
            v = uint8_t(v % (1 << colorres));
        // 47 rows are no multiple of 8, so the four interlace passes differ in length: 6, 6, 12
        // and 23 rows.
        auto image = makepicture(pattern::smooth, 64, 47, 8, unsigned(colorres));
        // The source delivers the rows in interlaced order itself.
        std::vector<int16_t> stream;
        // The rows must go in exactly this order: giflib moves them back by it, and the last check
        // compares with the picture from top to bottom.
        for (int row : interlacedrows(47))
            stream.insert(stream.end(), image.begin() + row * 64, image.begin() + (row + 1) * 64);
        bytes out = encodegif(stream, 64, 47, 8, map.data(), colorres, 1, 1);
        decodedgif g = giflibdecode(out);
        ASSERT_EQ(g.error, "") << "colorres " << colorres;
        EXPECT_EQ(g.colorres, colorres);
        EXPECT_TRUE(g.interlaced);
        ASSERT_EQ(g.colors.size(), map.size());
        // The division truncates, and the writer must round the same way: with colorres 3, a 3
        // becomes 765 / 7 = 109 and a 7 becomes 255.
        for (size_t i = 0; i < map.size(); i++)
            ASSERT_EQ(g.colors[i], map[i] * 255 / ((1 << colorres) - 1)) << "colorres " << colorres << " byte " << i;
        EXPECT_EQ(g.pixels, bytes(image.begin(), image.end()));
    }
}

TEST(Roundtrip, EverySectionDecodesForCodeSizesOneToEight)
{
    unsigned seed = 100;
    for (int16_t initbits = 1; initbits <= 8; initbits++)
        for (pattern kind : allpatterns)
            for (size2 sz : sizes) {
                seed++;
                int bits = initbits;
                auto pixels = makepicture(kind, sz.width, sz.height, bits, seed);
                int16_t r = 1;
                bytes out = encodesection(initbits, pixels, &r);
                std::string what = std::string(nameof(kind)) + " " + std::to_string(sz.width) + "x" +
                                   std::to_string(sz.height) + " initbits " + std::to_string(initbits);
                ASSERT_EQ(r, 0) << what;
                sectioninfo s = readsection(out);
                ASSERT_EQ(s.error, "") << what;
                EXPECT_TRUE(s.sawend) << what;
                // The reader must use up the whole section, so stray bytes after its end fail
                // here.
                EXPECT_EQ(s.length, out.size()) << what;
                ASSERT_EQ(s.pixels, pixels) << what;
                // Takes the code size from the section's own first byte, not from initbits: the
                // two differ for initbits 1, where GIF's smallest code size is 2.
                decodedgif g = giflibdecode(wrapsection(out, out[0], sz.width, sz.height));
                ASSERT_EQ(g.error, "") << what;
                ASSERT_EQ(g.pixels, bytes(pixels.begin(), pixels.end())) << what;
            }
}

// giflib refuses pictures without pixels, so only the LZW reader sees those.
TEST(Roundtrip, AnImageWithoutPixelsIsAClearAndAnEnd)
{
    for (int16_t initbits = 1; initbits <= 8; initbits++) {
        bytes out = encodesection(initbits, {});
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << initbits;
        // One-bit pixels still use code size 2, so clear is 4 and end is 5, as for initbits 2; for
        // initbits 8 they are 256 and 257.
        int clear = 1 << (initbits == 1 ? 2 : initbits);
        // Stops the test on a wrong count, before the two codes are indexed.
        ASSERT_EQ(s.codes.size(), 2u) << initbits;
        EXPECT_EQ(s.codes[0].code, clear);
        EXPECT_EQ(s.codes[1].code, clear + 1);
        EXPECT_TRUE(s.pixels.empty());
    }
}

}  // namespace
