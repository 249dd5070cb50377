// The strict command-line decoders read what writegif makes: gif2rgb
// (giflib), giftopnm (netpbm) and gifsicle.  Each picture is written to a
// file in the working directory; a decoder must exit 0 with nothing on its
// standard error, and where it writes pixels out they must be ours.
#include <gtest/gtest.h>

#include <fstream>

#include "encodersupport.h"
#include "tools.h"

namespace {

// A picture to write: its size, fields and pattern.
struct picturecase {
    std::string name;
    int16_t width, height, bits, colorres, scale, interlace;
    pattern kind;
};

const picturecase pictures[] = {
    {"gifout_driverlike", 320, 200, 8, 4, 1, 0, pattern::smooth},
    {"gifout_random8", 320, 200, 8, 8, 0, 0, pattern::random},
    {"gifout_manyfills", 1000, 700, 8, 8, 0, 0, pattern::random},
    {"gifout_flat", 640, 480, 8, 8, 0, 0, pattern::flat},
    {"gifout_stripes1", 97, 61, 1, 1, 1, 0, pattern::vstripes},
    {"gifout_interlaced3", 100, 77, 3, 3, 1, 1, pattern::hstripes},
    {"gifout_onepixel", 1, 1, 2, 8, 0, 0, pattern::random},
};

struct written {
    std::string file;
    bytes rgb;   // the picture as the viewer should show it, row by row
};

// Writes the picture, under a name of the test's own (CTest may run the
// tests side by side), and gives what it should look like.
written writepicture(const picturecase &p, const std::string &tool)
{
    auto image = makepicture(p.kind, p.width, p.height, p.bits, 17);
    bytes map = makecolormap(p.bits, 23);
    for (size_t i = 0; i < map.size(); i++) {
        map[i] = uint8_t(map[i] % (1 << p.colorres));
        // Keep every picture in colour, so that giftopnm always writes a PPM.
        if (i % 3 == 0)
            map[i] = uint8_t(i / 3 % 2);
        if (i % 3 == 2)
            map[i] = uint8_t((1 << p.colorres) - 1 - i / 3 % 2);
    }
    std::vector<int16_t> stream;
    if (p.interlace) {
        for (int row : interlacedrows(p.height))
            stream.insert(stream.end(), image.begin() + row * p.width, image.begin() + (row + 1) * p.width);
    } else {
        stream = image;
    }
    int16_t r = 1;
    bytes out = encodegif(stream, p.width, p.height, p.bits, map.data(), p.colorres, p.scale,
                          p.interlace, &r);
    EXPECT_EQ(r, 0) << p.name;
    written w{p.name + "." + tool + ".gif", {}};
    std::ofstream(w.file, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), long(out.size()));
    for (int16_t v : image)
        for (int c = 0; c < 3; c++) {
            int value = map[3 * v + c];
            w.rgb.push_back(uint8_t(p.scale ? value * 255 / ((1 << p.colorres) - 1) : value));
        }
    return w;
}

TEST(GifoutThroughDecoders, Gif2rgbDecodesEveryPicture)
{
    NEEDTOOL("gif2rgb");
    for (const picturecase &p : pictures) {
        written w = writepicture(p, "gif2rgb");
        std::string out = p.name + ".rgb", err;
        EXPECT_EQ(runtool("gif2rgb -1 -o " + out + " " + w.file, err), 0) << p.name;
        EXPECT_EQ(err, "") << p.name;
        std::string rgb = readfile(out);
        EXPECT_TRUE(rgb == std::string(w.rgb.begin(), w.rgb.end())) << p.name << ": other pixels";
    }
}

TEST(GifoutThroughDecoders, GiftopnmDecodesEveryPicture)
{
    NEEDTOOL("giftopnm");
    for (const picturecase &p : pictures) {
        written w = writepicture(p, "giftopnm");
        std::string out = p.name + ".ppm", err;
        EXPECT_EQ(runtool("giftopnm " + w.file + " > " + out, err), 0) << p.name;
        EXPECT_EQ(err, "") << p.name;
        std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
        std::string ppm = readfile(out);
        ASSERT_EQ(ppm.substr(0, header.size()), header) << p.name;
        EXPECT_TRUE(ppm.substr(header.size()) == std::string(w.rgb.begin(), w.rgb.end())) << p.name << ": other pixels";
    }
}

TEST(GifoutThroughDecoders, GifsicleReadsEveryPicture)
{
    NEEDTOOL("gifsicle");
    for (const picturecase &p : pictures) {
        written w = writepicture(p, "gifsicle");
        std::string err;
        EXPECT_EQ(runtool("gifsicle " + w.file + " -o /dev/null", err), 0) << p.name;
        EXPECT_EQ(err, "") << p.name;
    }
}

}  // namespace
