// maketmp's scaling, byte for byte: each output pixel is the exact
// area-weighted average of what it covers, rounded to the nearest level with
// an exact half up, as a direct model of that works it out; the .tmp files
// of pictures whose averages hold no exact half are the ones earlier versions
// made; and builds that fuse multiply-adds or keep x87 precision make the
// same bytes as this one.
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#ifndef MAKETMP_FMA
#define MAKETMP_FMA ""
#endif
#ifndef MAKETMP_X87
#define MAKETMP_X87 ""
#endif

namespace {

// Whether this CPU runs the fused multiply-add build (built on x86 alone).
bool runs(const std::string &build)
{
    if (build.empty())
        return false;
#if defined(__x86_64__) || defined(__i386__)
    if (build == MAKETMP_FMA)
        return __builtin_cpu_supports("fma");
#endif
    return true;
}

// A picture the tests make: a gradient whose averages often fall on an
// exact half, or noise, which seldom does.
struct picture {
    long width, height, maxval;
    char content;  // 'g' gradient, 'n' noise
    long sample(long x, long y, int c, uint64_t &noise) const
    {
        if (content == 'g')
            return (x * maxval / std::max(1L, width - 1) + y * (c + 1)) % (maxval + 1);
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        return long(noise % uint64_t(maxval + 1));
    }
    // The samples, red, green and blue of each pixel, row by row.
    std::vector<long> samples() const
    {
        std::vector<long> s;
        uint64_t noise = 0x9E3779B97F4A7C15u ^ uint64_t(width * 131 + height * 7 + maxval);
        for (long y = 0; y < height; y++)
            for (long x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                    s.push_back(sample(x, y, c, noise));
        return s;
    }
};

// The picture in one of netpbm's encodings: P6, P5 (its red samples), P3
// or a PAM of RGB_ALPHA (the alpha left out by the reader).
std::string encode(const picture &p, const std::string &format)
{
    std::vector<long> s = p.samples();
    std::string dims = std::to_string(p.width) + " " + std::to_string(p.height);
    std::string data;
    if (format == "P7")
        data = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height)
               + "\nDEPTH 4\nMAXVAL " + std::to_string(p.maxval) + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
        data = format + "\n" + dims + "\n" + std::to_string(p.maxval) + "\n";
    auto raw = [&](long v) {
        if (p.maxval > 255)
            data += char(v >> 8);
        data += char(v & 0xFF);
    };
    for (size_t i = 0; i < s.size(); i += 3) {
        if (format == "P5") {
            raw(s[i]);
        } else if (format == "P3") {
            data += std::to_string(s[i]) + " " + std::to_string(s[i + 1]) + " " + std::to_string(s[i + 2]) + "\n";
        } else {
            for (size_t c = 0; c < 3; c++)
                raw(s[i + c]);
            if (format == "P7")
                raw(p.maxval / 3);
        }
    }
    return data;
}

// The .tmp of the picture, worked out pixel by pixel.  The picture is scaled
// to 320 x scaled rows (-fit: its height at 320 wide, rounded, a half up;
// -stretch: 200; unscaled: its own) and output line y shows scaled line
// y + (scaled - 200) / 2, or black.  Output pixel (x, y) covers the
// rectangle [x w / 320, (x + 1) w / 320) x [a h / scaled, (a + 1) h /
// scaled): measured in 320ths across and scaled-ths down, every overlap
// with a source pixel is a whole number, and the level is the greatest q
// with q - 1/2 <= 15 sum / (maxval w h).
std::string modeltmp(const picture &p, const std::string &format, const std::string &how, bool once)
{
    std::vector<long> s = p.samples();
    const uint64_t w = uint64_t(p.width), h = uint64_t(p.height), maxval = uint64_t(p.maxval);
    long outrows = how.empty() ? p.height : 200;
    uint64_t scaled = how == "-fit" ? std::max<uint64_t>(1, (h * 640 + w) / (2 * w)) : uint64_t(outrows);
    long offset = how == "-fit" ? (long(scaled) - 200) / 2 : 0;
    auto overlap = [](uint64_t from, uint64_t to, uint64_t cellfrom, uint64_t cellto) {
        return std::max(from, cellfrom) < std::min(to, cellto) ? std::min(to, cellto) - std::max(from, cellfrom) : 0;
    };
    std::string tmp;
    int repeat = outrows == 200 && !once ? 2 : 1;
    for (long y = 0; y < outrows; y++) {
        tmpline line{};
        long a = y + offset;
        if (a >= 0 && uint64_t(a) < scaled) {
            uint64_t top = uint64_t(a) * h, bottom = top + h;
            for (long x = 0; x < 320; x++) {
                uint64_t left = uint64_t(x) * w, right = left + w;
                uint64_t sums[3] = {0, 0, 0};
                for (uint64_t j = top / scaled; j * scaled < bottom; j++)
                    for (uint64_t i = left / 320; i * 320 < right; i++) {
                        uint64_t weight = overlap(top, bottom, j * scaled, (j + 1) * scaled)
                                          * overlap(left, right, i * 320, (i + 1) * 320);
                        for (int c = 0; c < 3; c++)
                            sums[c] += weight * uint64_t(s[size_t(j * w + i) * 3 + (format == "P5" ? 0 : size_t(c))]);
                    }
                uint16_t color = 0;
                for (int c = 0; c < 3; c++) {
                    uint64_t m = w * h * maxval;
                    color = uint16_t(color << 4 | (30 * sums[c] + m) / (2 * m));
                }
                line[size_t(x)] = color;
            }
        }
        for (int k = 0; k < repeat; k++)
            tmp += tmprecord(uint16_t(y * repeat + k), line);
    }
    return tmp;
}

struct scalecase {
    const char *name;
    picture p;
    const char *format;
    std::string how;        // "-fit", "-stretch" or "" for a picture of the size
    bool once;              // -200
    uint64_t earlier;       // FNV-1a of the .tmp earlier versions made, where it is the same
};

// Earlier versions summed the weights in floating point and so rounded some
// exact halves down, against the rule: the last three cases have no earlier
// sum, for 212 of the output's samples (1024 x 768 fitted) and 424 and 218
// (640 x 480 stretched) are exact halves they took one level too low (424,
// 848 and 436 levels of the .tmp, which has each row twice).  Those are
// the cases where builds with fused multiply-adds or x87 arithmetic made
// other bytes of it.
const scalecase scalecases[] = {
    {"unscaled", {320, 200, 255, 'n'}, "P6", "", false, 0xc48f2f1b06d26991u},
    {"unscaledtall16bit", {320, 400, 65535, 'g'}, "P5", "", false, 0xca4f0786cf55ee0du},
    {"unscaledonce", {320, 200, 1000, 'n'}, "P7", "", true, 0xbf567e4b19262f9du},
    {"fitonepixel", {1, 1, 255, 'n'}, "P6", "-fit", false, 0xa3fdeb59b1355a35u},
    {"fitwide", {7, 3, 255, 'g'}, "P6", "-fit", false, 0x66be3d3210840d41u},
    {"fitenlarges", {160, 100, 255, 'n'}, "P6", "-fit", false, 0x8daaddc143a04d49u},
    {"fitnearly", {321, 199, 255, 'n'}, "P6", "-fit", false, 0xb3e83459854af82du},
    {"fitcrops", {319, 401, 255, 'g'}, "P6", "-fit", false, 0x6e599d5db8d38189u},
    {"fitpadsalot", {1000, 5, 255, 'n'}, "P6", "-fit", false, 0x6925215d5874ded9u},
    {"fitcropsalot", {5, 1000, 255, 'g'}, "P5", "-fit", false, 0x677ae5d314487ab5u},
    {"fitodd", {997, 613, 1000, 'n'}, "P6", "-fit", false, 0x6eeaf6ca3b1e6d65u},
    {"fitgradient", {640, 480, 255, 'g'}, "P6", "-fit", false, 0xa2ec9a44de588d21u},
    {"fitplain16bit", {333, 251, 65535, 'n'}, "P3", "-fit", true, 0xfc6cb44b23d59441u},
    {"stretchonepixel", {1, 1, 255, 'g'}, "P6", "-stretch", false, 0x9b36bc3440c2b5b5u},
    {"stretchtiny", {3, 7, 255, 'n'}, "P6", "-stretch", false, 0x70faf46503b4b409u},
    {"stretchquarter", {80, 50, 255, 'n'}, "P7", "-stretch", false, 0xd765c1f2705d225u},
    {"stretchodd", {997, 613, 255, 'n'}, "P6", "-stretch", false, 0x125096f89dc73245u},
    {"stretchflat", {600, 150, 255, 'g'}, "P6", "-stretch", true, 0x8a724b692feae1eeu},
    {"stretchlong", {2000, 30, 65535, 'n'}, "P6", "-stretch", false, 0xc4e16790e3964331u},
    {"stretchtall", {30, 2000, 255, 'g'}, "P5", "-stretch", false, 0xf15d0492f568cc39u},
    {"fithalves", {1024, 768, 255, 'g'}, "P6", "-fit", false, 0},
    {"stretchhalves", {640, 480, 255, 'g'}, "P6", "-stretch", false, 0},
    {"stretchnoisyhalves", {640, 480, 255, 'n'}, "P6", "-stretch", false, 0},
};

void PrintTo(const scalecase &c, std::ostream *os)
{
    *os << c.name;
}

uint64_t fnv1a(const std::string &bytes)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (char b : bytes)
        h = (h ^ uint8_t(b)) * 0x100000001b3u;
    return h;
}

std::vector<std::string> argsof(const scalecase &c)
{
    std::vector<std::string> args = {"frompnm"};
    if (!c.how.empty())
        args.push_back(c.how);
    if (c.once)
        args.push_back("-200");
    args.insert(args.end(), {"in.pnm", "out.tmp"});
    return args;
}

class MaketmpScaling : public scratchruntest, public testing::WithParamInterface<scalecase> {
protected:
    MaketmpScaling() : scratchruntest(MAKETMP) {}

    // The .tmp the program at path makes of the case.
    std::string make(const std::string &path, const scalecase &c)
    {
        put("in.pnm", encode(c.p, c.format));
        std::filesystem::remove(dir / "out.tmp");
        runoptions opt;
        opt.cwd = dir.path;
        runresult r = runprogram(path, argsof(c), opt);
        EXPECT_EQ(r.status, 0) << path << ": " << r.err;
        return readfile(dir / "out.tmp");
    }
};

TEST_P(MaketmpScaling, ExactAverages)
{
    const scalecase &c = GetParam();
    std::string made = make(MAKETMP, c);
    std::string expected = modeltmp(c.p, c.format, c.how, c.once);
    ASSERT_EQ(made.size(), expected.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < made.size(); i++)
        if (made[i] != expected[i] && differ++ == 0)
            first = i;
    EXPECT_EQ(differ, 0u) << "bytes differ from the model, the first at " << first;
    if (c.earlier) {
        EXPECT_EQ(fnv1a(made), c.earlier) << std::hex << "0x" << fnv1a(made) << ": not the earlier versions' bytes";
    }
}

// A build with fused multiply-adds (-mfma -ffp-contract=fast), and one for
// i686 on the x87 unit (-mfpmath=387), where floating-point averages came
// out otherwise, make every byte this build makes, the sample's too.
TEST_P(MaketmpScaling, SameBytesFromEveryBuild)
{
    const scalecase &c = GetParam();
    std::string ours = make(MAKETMP, c);
    int compared = 0;
    for (const char *other : {MAKETMP_FMA, MAKETMP_X87}) {
        if (!runs(other))
            continue;
        SCOPED_TRACE(other);
        EXPECT_TRUE(make(other, c) == ours);
        compared++;
    }
    if (compared == 0)
        GTEST_SKIP() << "no other build to compare: the fused multiply-add build needs a CPU with FMA, "
                        "the x87 one the i686 cross compiler (g++-i686-linux-gnu)";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MaketmpScaling, testing::ValuesIn(scalecases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MaketmpBuilds, SameSample)
{
    scratchdir dir;
    int compared = 0;
    for (const char *other : {MAKETMP_FMA, MAKETMP_X87}) {
        if (!runs(other))
            continue;
        for (std::string once : {"", "-200"}) {
            std::vector<std::string> args = {"sample"};
            if (!once.empty())
                args.push_back(once);
            runresult ours = runprogram(MAKETMP, args), theirs = runprogram(other, args);
            ASSERT_EQ(ours.status, 0);
            EXPECT_EQ(theirs.status, 0) << other;
            EXPECT_TRUE(ours.out == theirs.out) << other << " " << once;
            compared++;
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "no other build to compare: the fused multiply-add build needs a CPU with FMA, "
                        "the x87 one the i686 cross compiler (g++-i686-linux-gnu)";
}

}  // namespace
