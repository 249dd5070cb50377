// maketmp: makes .tmp pictures for kovrant.
//
//   maketmp sample OUT.tmp        draws the bundled scene (320 x 400 lines)
//   maketmp frompnm IN.ppm OUT.tmp
//                                 converts a binary PPM (P6) of 320 x 200 or
//                                 320 x 400 pixels, 8 or 16 bits a sample
//
// A .tmp file is a series of 482-byte records, one per line: the line number
// (16 bits, low byte first), then the red, green and blue planes of 160 bytes
// each, two 4-bit pixels a byte with the left pixel in the high nibble.
// kovrant uses every other one of 400 lines by default, so a 320 x 200 picture
// is written with each line twice.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int recordsize = 482;
constexpr long maxmaxval = 65535;     // the largest maxval of the format; above 255 a sample is 2 bytes
constexpr int maxdigits = 9;          // of a header number, leading zeros aside: more are refused

struct rgb12 {
    int r, g, b;  // 0..15
};

void appendrecord(std::vector<uint8_t> &tmp, int number, const rgb12 *line)
{
    uint8_t rec[recordsize] = {uint8_t(number & 0xFF), uint8_t(number >> 8 & 0xFF)};
    for (int i = 0; i < 160; i++) {
        const rgb12 &left = line[2 * i], &right = line[2 * i + 1];
        rec[2 + i] = uint8_t(left.r << 4 | right.r);
        rec[162 + i] = uint8_t(left.g << 4 | right.g);
        rec[322 + i] = uint8_t(left.b << 4 | right.b);
    }
    tmp.insert(tmp.end(), rec, rec + recordsize);
}

// The picture is put in place of OUT as kovrant puts its GIF: complete or
// not at all, links followed and kept, owner, mode, ACL and other names of
// an earlier file kept, no temporary file left behind, even when a signal
// or a file size limit ends the write.  "-" is standard output.
int writeoutput(const char *outpath, const std::vector<uint8_t> &tmp)
{
    signal(SIGPIPE, SIG_IGN);   // a reader gone away is a failed write, said as one
    signal(SIGXFSZ, SIG_IGN);   // past a file size limit the write fails (EFBIG)
    bool written = strcmp(outpath, "-") == 0 ? writeall(1, tmp.data(), tmp.size())
                                              : putoutput(outpath, tmp.data(), tmp.size(), nullptr, ".maketmp") == outputok;
    if (written)
        return 0;
    fprintf(stderr, "maketmp: %s: cannot write: %s\n", outpath, strerror(errno ? errno : EIO));
    return 1;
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
    std::vector<uint8_t> tmp;
    rgb12 line[width];
    for (int y = 0; y < 400; y++) {
        for (int x = 0; x < width; x++)
            line[x] = scenepixel(x, y);
        appendrecord(tmp, y, line);
    }
    return writeoutput(outpath, tmp);
}

struct ppmimage {
    long width = 0, height = 0, maxval = 0;
    std::vector<uint8_t> raster;  // rows of red, green, blue samples, 1 or 2 bytes each (high byte first)
};

long sample(const ppmimage &ppm, size_t i)
{
    return ppm.maxval > 255 ? long(ppm.raster[2 * i]) << 8 | ppm.raster[2 * i + 1] : ppm.raster[i];
}

// The header as netpbm reads it: white space is blanks, tabs, CRs and LFs,
// and a comment runs from # to the end of its line, which it stands in for,
// wherever it starts.
int headerchar(FILE *f)
{
    int c = getc(f);
    if (c == '#')
        do
            c = getc(f);
        while (c != '\n' && c != '\r' && c != EOF);
    return c;
}

bool iswhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal number after white space, ended by one white space character
// (after the maxval, that one character is the last of the header).  The
// magic number needs none after it: netpbm reads "P6320" as well.
bool readnumber(FILE *f, long &value)
{
    int c = headerchar(f);
    while (iswhite(c))
        c = headerchar(f);
    if (c < '0' || c > '9')
        return false;
    value = 0;
    for (int digits = 0; c >= '0' && c <= '9'; c = headerchar(f)) {
        if ((value != 0 || c != '0') && ++digits > maxdigits)
            return false;  // leading zeros do not count
        value = value * 10 + (c - '0');
    }
    return iswhite(c);
}

// Reads a whole PPM image; returns why it cannot, or an empty string.
std::string readppm(FILE *in, ppmimage &ppm)
{
    int m0 = getc(in), m1 = getc(in);
    if (m0 != 'P' || m1 != '6')
        return ferror(in) ? std::string("cannot read: ") + strerror(errno) : "not a binary PPM (P6)";
    const char *fields[] = {"width", "height", "maxval"};
    long *values[] = {&ppm.width, &ppm.height, &ppm.maxval};
    for (int i = 0; i < 3; i++)
        if (!readnumber(in, *values[i]))
            return ferror(in) ? std::string("cannot read: ") + strerror(errno)
                              : std::string("bad PPM header: the ") + fields[i] + " is missing, malformed or too large";
    if (ppm.maxval < 1 || ppm.maxval > maxmaxval)
        return "the maxval " + std::to_string(ppm.maxval) + " is out of range (1 to 65535)";
    if (ppm.width != width || (ppm.height != 200 && ppm.height != 400))
        return "is " + std::to_string(ppm.width) + " x " + std::to_string(ppm.height)
               + " pixels; it must be 320 x 200 or 320 x 400";
    ppm.raster.resize(size_t(ppm.width * ppm.height * 3 * (ppm.maxval > 255 ? 2 : 1)));
    if (fread(ppm.raster.data(), 1, ppm.raster.size(), in) != ppm.raster.size())
        return ferror(in) ? std::string("cannot read: ") + strerror(errno) : "ends before its last pixel";
    for (size_t i = 0; i < size_t(ppm.width * ppm.height * 3); i++)
        if (sample(ppm, i) > ppm.maxval)
            return "a sample is greater than the maxval " + std::to_string(ppm.maxval);
    return "";
}

// Rounded to the nearest of the 16 levels, v * 15 / maxval, in integers so
// that no boundary drifts; a tie, possible only with an even maxval, goes up.
int fourbits(const ppmimage &ppm, size_t i)
{
    return int((sample(ppm, i) * 15 + ppm.maxval / 2) / ppm.maxval);
}

int frompnm(const char *inpath, const char *outpath)
{
    FILE *in = fopen(inpath, "rb");
    if (!in) {
        fprintf(stderr, "maketmp: %s: cannot open: %s\n", inpath, strerror(errno));
        return 1;
    }
    ppmimage ppm;
    std::string problem = readppm(in, ppm);
    fclose(in);
    if (!problem.empty()) {
        fprintf(stderr, "maketmp: %s: %s\n", inpath, problem.c_str());
        return 1;
    }

    std::vector<uint8_t> tmp;
    rgb12 line[width];
    int repeat = ppm.height == 200 ? 2 : 1;
    for (int y = 0; y < ppm.height; y++) {
        for (int x = 0; x < width; x++) {
            size_t s = size_t(y * width + x) * 3;
            line[x] = {fourbits(ppm, s), fourbits(ppm, s + 1), fourbits(ppm, s + 2)};
        }
        for (int k = 0; k < repeat; k++)
            appendrecord(tmp, y * repeat + k, line);
    }
    return writeoutput(outpath, tmp);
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
