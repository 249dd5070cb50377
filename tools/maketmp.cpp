// maketmp: makes .tmp pictures for kovrant.
//
//   maketmp sample OUT.tmp        draws the bundled scene (320 x 400 lines)
//   maketmp frompnm IN.ppm OUT.tmp
//                                 converts a binary PPM (P6) of 320 x 200 or
//                                 320 x 400 pixels
//
// A .tmp file is a series of 482-byte records, one per line: the line number
// (16 bits, low byte first), then the red, green and blue planes of 160 bytes
// each, two 4-bit pixels a byte with the left pixel in the high nibble.
// kovrant uses every other one of 400 lines by default, so a 320 x 200 picture
// is written with each line twice.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int width = 320;

struct rgb12 {
    int r, g, b;  // 0..15
};

bool writerecord(FILE *f, int number, const rgb12 *line)
{
    uint8_t rec[482] = {uint8_t(number & 0xFF), uint8_t(number >> 8 & 0xFF)};
    for (int i = 0; i < 160; i++) {
        const rgb12 &left = line[2 * i], &right = line[2 * i + 1];
        rec[2 + i] = uint8_t(left.r << 4 | right.r);
        rec[162 + i] = uint8_t(left.g << 4 | right.g);
        rec[322 + i] = uint8_t(left.b << 4 | right.b);
    }
    return fwrite(rec, 1, sizeof rec, f) == sizeof rec;
}

int clamp15(double v)
{
    int i = int(std::lround(v));
    return i < 0 ? 0 : i > 15 ? 15 : i;
}

// A sunset over hills and a lake: 2-D gradients give it well over 256
// colours, and the shapes make it recognisable at a glance.
rgb12 scenepixel(int x, int y)
{
    const double fx = x / 319.0, fy = y / 399.0;
    const double horizon = 0.55;
    double r, g, b;
    double hill = horizon - 0.10 - 0.08 * std::sin(fx * 7.0 + 0.6) - 0.05 * std::sin(fx * 17.0);
    double sunx = 0.68, suny = 0.38, sunr = 0.11;
    double dx = (fx - sunx) * 320.0 / 400.0 * 2.0, dy = fy - suny;
    double sund = std::sqrt(dx * dx + dy * dy);
    if (fy < hill) {
        // Sky: deep blue at the top to orange near the horizon, warmer toward the sun.
        double t = fy / hill;
        double warm = std::exp(-sund * 3.0);
        r = 2 + 12 * t + 3 * warm;
        g = 2 + 6 * t + 4 * warm;
        b = 11 - 6 * t + fx * 3;
        if (sund < sunr) {
            double s = sund / sunr;
            r = 15;
            g = 14 - 5 * s;
            b = 6 - 5 * s;
        }
    } else if (fy < horizon) {
        // Hills: green, shaded by the slope and darker toward the bottom.
        double t = (fy - hill) / (horizon - hill);
        double shade = 0.5 + 0.5 * std::cos(fx * 7.0 + 0.6);
        r = 2 + 4 * shade + 2 * t;
        g = 6 + 6 * shade - 3 * t;
        b = 1 + 3 * t + 2 * fx;
    } else {
        // Lake: the sky mirrored with ripples, darker with depth.
        double t = (fy - horizon) / (1 - horizon);
        double ripple = 0.5 + 0.5 * std::sin(x * 0.25 + y * 1.3);
        double mirror = std::exp(-std::fabs(fx - sunx) * 8.0) * (1 - t);
        r = 1 + 10 * mirror + 2 * ripple * (1 - t);
        g = 3 + 6 * mirror + 3 * (1 - t) + fx * 2;
        b = 6 + 7 * (1 - t) + 2 * ripple;
    }
    // A house with a red roof on the left hill.
    if (fx > 0.14 && fx < 0.26 && fy > hill - 0.02 && fy < horizon - 0.04 && fy > 0.36) {
        double roof = 0.36 + (std::fabs(fx - 0.20) / 0.06) * 0.05;
        if (fy < roof + 0.05 && fy >= roof) {
            r = 12 - 4 * (fy - roof) * 20;
            g = 2 + fx * 6;
            b = 2;
        } else if (fy >= roof + 0.05) {
            bool window = std::fabs(fx - 0.20) < 0.02 && fy > roof + 0.08 && fy < roof + 0.12;
            r = window ? 15 : 13 - fx * 10;
            g = window ? 13 : 11 - fx * 10;
            b = window ? 4 : 8 - fy * 6;
        }
    }
    return {clamp15(r), clamp15(g), clamp15(b)};
}

int makesample(const char *outpath)
{
    FILE *f = fopen(outpath, "wb");
    if (!f) {
        perror(outpath);
        return 1;
    }
    rgb12 line[width];
    bool ok = true;
    for (int y = 0; y < 400 && ok; y++) {
        for (int x = 0; x < width; x++)
            line[x] = scenepixel(x, y);
        ok = writerecord(f, y, line);
    }
    if (fclose(f) != 0 || !ok) {
        fprintf(stderr, "maketmp: cannot write %s\n", outpath);
        return 1;
    }
    return 0;
}

// Reads one header number of a PPM, skipping white space and # comments.
bool readnumber(FILE *f, long &value)
{
    int c = getc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = getc(f);
        if (c != '#')
            break;
        while (c != '\n' && c != EOF)
            c = getc(f);
    }
    if (c < '0' || c > '9')
        return false;
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 65535)
            return false;
        c = getc(f);
    }
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int frompnm(const char *inpath, const char *outpath)
{
    FILE *in = fopen(inpath, "rb");
    if (!in) {
        perror(inpath);
        return 1;
    }
    long w = 0, h = 0, maxval = 0;
    char magic[2];
    if (fread(magic, 1, 2, in) != 2 || magic[0] != 'P' || magic[1] != '6' || !readnumber(in, w) ||
        !readnumber(in, h) || !readnumber(in, maxval) || maxval < 1 || maxval > 255) {
        fprintf(stderr, "maketmp: %s is not a binary PPM (P6) with 8-bit samples\n", inpath);
        fclose(in);
        return 1;
    }
    if (w != width || (h != 200 && h != 400)) {
        fprintf(stderr, "maketmp: %s is %ld x %ld; it must be 320 x 200 or 320 x 400\n", inpath, w, h);
        fclose(in);
        return 1;
    }
    std::vector<uint8_t> pixels(size_t(w * h * 3));
    if (fread(pixels.data(), 1, pixels.size(), in) != pixels.size()) {
        fprintf(stderr, "maketmp: %s ends before its last pixel\n", inpath);
        fclose(in);
        return 1;
    }
    fclose(in);

    FILE *out = fopen(outpath, "wb");
    if (!out) {
        perror(outpath);
        return 1;
    }
    rgb12 line[width];
    bool ok = true;
    int repeat = h == 200 ? 2 : 1;
    for (int y = 0; y < h && ok; y++) {
        for (int x = 0; x < width; x++) {
            const uint8_t *p = &pixels[size_t((y * w + x) * 3)];
            line[x] = {int((p[0] * 15 + maxval / 2) / maxval), int((p[1] * 15 + maxval / 2) / maxval),
                       int((p[2] * 15 + maxval / 2) / maxval)};
        }
        for (int k = 0; k < repeat && ok; k++)
            ok = writerecord(out, y * repeat + k, line);
    }
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "maketmp: cannot write %s\n", outpath);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "sample") == 0)
        return makesample(argv[2]);
    if (argc == 4 && strcmp(argv[1], "frompnm") == 0)
        return frompnm(argv[2], argv[3]);
    fputs("usage: maketmp sample OUT.tmp\n"
          "       maketmp frompnm IN.ppm OUT.tmp   (binary PPM, 320 x 200 or 320 x 400)\n",
          stderr);
    return 2;
}
