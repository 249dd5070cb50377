// maketmp: makes .tmp pictures for kovrant, in the manner of a netpbm tool.
//
//   maketmp sample [-200] [OUT.tmp]       draws the bundled scene
//   maketmp frompnm [-fit | -stretch] [-200] [IN [OUT.tmp]]
//                                         converts any PBM, PGM, PPM or PAM
//
// IN and OUT may be "-" (or left out) for standard input and output.
//
// A .tmp file is a series of 482-byte records, one per line: the line number
// (16 bits, low byte first), then the red, green and blue planes of 160 bytes
// each, two 4-bit pixels a byte with the left pixel in the high nibble.
// kovrant uses every other one of 400 lines by default, so a picture of 200
// rows is written with each row twice; -200 writes each row once, for
// `kovrant -2`.
#include "output.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef KOVRANT_VERSION
#define KOVRANT_VERSION "unknown"
#endif

namespace {

constexpr int width = 320;
constexpr int rows = 200;             // the rows of the picture kovrant makes
constexpr int recordsize = 482;
constexpr long maxmaxval = 65535;     // the largest maxval of the formats; above 255 a sample is 2 bytes
constexpr long maxwidth = 1L << 20;   // a row is held whole, the rows never: any height is read

const char usage[] =
    "usage: maketmp sample [-200] [OUT.tmp]\n"
    "       maketmp frompnm [-fit | -stretch] [-200] [IN.pnm [OUT.tmp]]\n";

const char help[] =
    "maketmp makes .tmp pictures for kovrant.\n"
    "\n"
    "  maketmp sample [-200] [OUT.tmp]\n"
    "      draws the bundled scene\n"
    "  maketmp frompnm [-fit | -stretch] [-200] [IN.pnm [OUT.tmp]]\n"
    "      converts a PBM, PGM, PPM (plain or raw) or PAM file of any maxval\n"
    "\n"
    "IN.pnm and OUT.tmp may be - (or left out) for standard input and output.\n"
    "A picture must be 320 x 200 or 320 x 400 pixels unless one of these scales it:\n"
    "  -fit      to 320 wide, keeping its shape; the height is then cropped or\n"
    "            padded with black to 200 rows, evenly at the top and the bottom\n"
    "  -stretch  to 320 x 200, whatever its shape\n"
    "  -200      write 200 records, one a row, for kovrant -2 (by default each\n"
    "            of 200 rows is written twice, as kovrant reads every other record)\n"
    "  --help, --version\n"
    "\n"
    "man maketmp tells more.\n";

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
// or a file size limit ends the write.  "-" is standard output, written
// where it stands: it cannot be replaced.
int writeoutput(const char *outpath, const std::vector<uint8_t> &tmp)
{
    signal(SIGPIPE, SIG_IGN);   // a reader gone away is a failed write, said as one
    signal(SIGXFSZ, SIG_IGN);   // past a file size limit the write fails (EFBIG)
    bool tostdout = strcmp(outpath, "-") == 0;
    bool written = tostdout ? writeall(1, tmp.data(), tmp.size())
                            : putoutput(outpath, tmp.data(), tmp.size(), nullptr, ".maketmp") == outputok;
    if (written)
        return 0;
    fprintf(stderr, "maketmp: %s: cannot write: %s\n", tostdout ? "standard output" : outpath,
            strerror(errno ? errno : EIO));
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

// The scene has 400 lines; its 200-record form holds the ones kovrant shows
// by default, the even ones, so that `kovrant -2` makes the same GIF of it.
int makesample(const char *outpath, bool records200)
{
    std::vector<uint8_t> tmp;
    rgb12 line[width];
    int step = records200 ? 2 : 1;
    for (int y = 0; y < 400; y += step) {
        for (int x = 0; x < width; x++)
            line[x] = scenepixel(x, y);
        appendrecord(tmp, y / step, line);
    }
    return writeoutput(outpath, tmp);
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

bool isdecimal(int c)
{
    return c >= '0' && c <= '9';
}

// Adds a digit to a number; one of more than 9 digits, leading zeros aside,
// is refused.
bool adddigit(long &value, int c)
{
    if (value >= 100000000L)
        return false;
    value = value * 10 + (c - '0');
    return true;
}

// A decimal number after white space, ended by one white space character
// (after the maxval, that one character is the last of the header).  The
// magic number needs none after it: netpbm reads "P6320" as well.
bool readnumber(FILE *f, long &value)
{
    int c = headerchar(f);
    while (iswhite(c))
        c = headerchar(f);
    if (!isdecimal(c))
        return false;
    value = 0;
    for (; isdecimal(c); c = headerchar(f))
        if (!adddigit(value, c))
            return false;
    return iswhite(c);
}

struct pnmimage {
    FILE *in = nullptr;
    int format = 0;  // the digit of the magic number: 1 to 6 PBM, PGM, PPM (plain, then raw), 7 PAM
    long width = 0, height = 0, depth = 0, maxval = 0;
    bool blackisone = false;  // a PBM; in a PAM of black and white, 1 is white
};

std::string readproblem(FILE *in, const std::string &otherwise)
{
    return ferror(in) ? std::string("cannot read: ") + strerror(errno) : otherwise;
}

// A PAM header line holds at most this many bytes before its line end, and
// the tuple type, its lines joined by blanks, as many: the limits of
// netpbm's own reader.
constexpr size_t maxheaderline = 255;

// Text of the input quoted in a message: at most its first 32 bytes, each
// byte outside printable ASCII as \xNN, and "..." when some were left out.
std::string quoted(const std::string &text)
{
    constexpr size_t most = 32;
    std::string q;
    for (size_t i = 0; i < text.size() && i < most; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            q += char(c);
        } else {
            const char hex[] = "0123456789abcdef";
            q += {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        }
    }
    return text.size() > most ? q + "..." : q;
}

// A PAM header: lines of a keyword and its value up to ENDHDR, comments and
// blank lines between them.  A line is read into a buffer of its limit and
// no further, so that neither a long line nor an endless one takes more.
std::string readpamheader(pnmimage &img)
{
    std::string tupletype;
    bool ended = false;
    char buffer[maxheaderline];
    while (!ended) {
        size_t length = 0;
        int c;
        while ((c = getc(img.in)) != '\n' && c != EOF) {
            if (length == maxheaderline)
                return "bad PAM header: a line is longer than " + std::to_string(maxheaderline)
                       + " bytes: " + quoted(std::string(buffer, length));
            buffer[length++] = char(c);
        }
        if (c == EOF && length == 0)
            return readproblem(img.in, "bad PAM header: it has no ENDHDR line");
        const std::string line(buffer, length);
        size_t at = line.find_first_not_of(" \t\r");
        if (at == std::string::npos || line[at] == '#')
            continue;
        size_t end = line.find_first_of(" \t\r", at);
        std::string keyword = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t valueat = end == std::string::npos ? line.size() : line.find_first_not_of(" \t\r", end);
        std::string value = valueat == std::string::npos ? "" : line.substr(valueat);
        while (!value.empty() && iswhite(value.back()))
            value.pop_back();
        long *number = keyword == "WIDTH" ? &img.width : keyword == "HEIGHT" ? &img.height
                       : keyword == "DEPTH" ? &img.depth : keyword == "MAXVAL" ? &img.maxval : nullptr;
        if (number) {
            long n = 0;
            bool good = !value.empty();
            for (char d : value)
                good = good && isdecimal(d) && adddigit(n, d);
            if (!good)
                return "bad PAM header: " + keyword + " " + quoted(value) + " is not a number of at most 9 digits";
            *number = n;
        } else if (keyword == "TUPLTYPE") {
            if (!tupletype.empty())
                tupletype += ' ';
            tupletype += value;
            if (tupletype.size() > maxheaderline)
                return "bad PAM header: the tuple type is longer than " + std::to_string(maxheaderline) + " bytes";
        } else if (keyword == "ENDHDR") {
            ended = true;
        } else {
            return "bad PAM header: unknown line " + quoted(keyword);
        }
    }
    const char *fields[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    long values[] = {img.width, img.height, img.depth, img.maxval};
    for (int i = 0; i < 4; i++)
        if (values[i] == 0 && i != 3)
            return std::string("bad PAM header: no ") + fields[i] + " above 0";
    // The alpha channel, when there is one, is left out, as pamtopnm does.
    struct known {
        const char *name;
        long depth;
    };
    const known types[] = {{"RGB", 3}, {"RGB_ALPHA", 4}, {"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2},
                           {"BLACKANDWHITE", 1}, {"BLACKANDWHITE_ALPHA", 2}};
    for (const known &t : types)
        if (tupletype == t.name && img.depth == t.depth)
            return "";
    return "the tuple type '" + quoted(tupletype) + "' with depth " + std::to_string(img.depth)
           + " is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA";
}

std::string readheader(pnmimage &img)
{
    int m0 = getc(img.in), m1 = getc(img.in);
    if (m0 != 'P' || m1 < '1' || m1 > '7')
        return readproblem(img.in, "not a PBM, PGM, PPM or PAM file (P1 to P7)");
    img.format = m1 - '0';
    if (img.format == 7) {
        if (getc(img.in) != '\n')
            return readproblem(img.in, "bad PAM header: no line end after P7");
        std::string problem = readpamheader(img);
        if (!problem.empty())
            return problem;
    } else {
        const char *fields[] = {"width", "height", "maxval"};
        long *values[] = {&img.width, &img.height, &img.maxval};
        bool bitmap = img.format == 1 || img.format == 4;
        for (int i = 0; i < (bitmap ? 2 : 3); i++)
            if (!readnumber(img.in, *values[i]))
                return readproblem(img.in, std::string("bad header: the ") + fields[i]
                                               + " is missing, malformed or too large");
        if (bitmap) {
            img.maxval = 1;
            img.blackisone = true;
        }
        img.depth = img.format == 3 || img.format == 6 ? 3 : 1;
    }
    if (img.maxval < 1 || img.maxval > maxmaxval)
        return "the maxval " + std::to_string(img.maxval) + " is out of range (1 to 65535)";
    if (img.width < 1 || img.height < 1)
        return "has no pixels: it is " + std::to_string(img.width) + " x " + std::to_string(img.height);
    if (img.width > maxwidth)
        return "is " + std::to_string(img.width) + " pixels wide; maketmp reads at most "
               + std::to_string(maxwidth);
    return "";
}

// A sample of a plain raster: digits after white space.
std::string readplainsample(pnmimage &img, long &value)
{
    int c = getc(img.in);
    while (iswhite(c))
        c = getc(img.in);
    if (c == EOF)
        return readproblem(img.in, "ends before its last pixel");
    if (img.format == 1) {  // a digit a pixel, nothing needed between them
        if (c != '0' && c != '1')
            return "a plain sample is malformed";
        value = c - '0';
        return "";
    }
    value = 0;
    for (; isdecimal(c); c = getc(img.in))
        if (!adddigit(value, c))
            return "a plain sample is malformed";
    if (c != EOF && !iswhite(c))
        return "a plain sample is malformed";
    return "";
}

// One row as red, green and blue samples of 0 to maxval each.  samples and
// raw are the row's buffers, kept from row to row.
std::string readrow(pnmimage &img, std::vector<long> &samples, std::vector<uint8_t> &raw,
                    std::vector<uint16_t> &rgb)
{
    size_t count = size_t(img.width * img.depth);
    samples.resize(count);
    if (img.format <= 3) {
        for (size_t i = 0; i < count; i++) {
            std::string problem = readplainsample(img, samples[i]);
            if (!problem.empty())
                return problem;
            if (samples[i] > img.maxval)
                return "a sample is greater than the maxval " + std::to_string(img.maxval);
        }
    } else if (img.format == 4) {
        raw.resize(size_t((img.width + 7) / 8));
        if (fread(raw.data(), 1, raw.size(), img.in) != raw.size())
            return readproblem(img.in, "ends before its last pixel");
        for (size_t i = 0; i < count; i++)
            samples[i] = raw[i / 8] >> (7 - i % 8) & 1;
    } else {
        size_t bytes = img.maxval > 255 ? 2 : 1;
        raw.resize(count * bytes);
        if (fread(raw.data(), 1, raw.size(), img.in) != raw.size())
            return readproblem(img.in, "ends before its last pixel");
        for (size_t i = 0; i < count; i++)
            samples[i] = bytes == 2 ? long(raw[2 * i]) << 8 | raw[2 * i + 1] : raw[i];
    }
    for (long &v : samples) {
        if (v > img.maxval)
            return "a sample is greater than the maxval " + std::to_string(img.maxval);
        if (img.blackisone)
            v = 1 - v;
    }
    rgb.resize(size_t(img.width) * 3);
    bool colour = img.depth >= 3;
    for (size_t x = 0; x < size_t(img.width); x++)
        for (size_t c = 0; c < 3; c++)
            rgb[3 * x + c] = uint16_t(samples[x * size_t(img.depth) + (colour ? c : 0)]);
    return "";
}

enum class sizing { none, fit, stretch };

// Every weight and sum of the scaling is an integer, so that the result is
// exact and the same whatever the compiler does with floating point.  A
// line's sum of weight times sample reaches its height times its width
// times the maxval, past 64 bits: such sums are kept as two halves.
struct wide {
    uint64_t high = 0, low = 0;
};

wide product(uint64_t a, uint64_t b)
{
    const uint64_t half = 0xFFFFFFFFu;
    uint64_t a0 = a & half, a1 = a >> 32, b0 = b & half, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
    uint64_t middle = (p00 >> 32) + (p01 & half) + (p10 & half);
    return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), middle << 32 | (p00 & half)};
}

wide plus(wide a, wide b)
{
    uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
}

// a times a small factor; a times it must fit in 128 bits.
wide times(wide a, uint64_t factor)
{
    wide low = product(a.low, factor);
    return {a.high * factor + low.high, low.low};
}

bool notabove(wide a, wide b)
{
    return a.high != b.high ? a.high < b.high : a.low <= b.low;
}

// Output column x covers source columns [x * width / 320, (x + 1) * width /
// 320).  Measured in 320ths of a source pixel, column x is [x * width,
// (x + 1) * width) and source pixel i is [320 i, 320 (i + 1)): the part of
// each pixel that a column covers is a whole number of 320ths, and all of
// them add up to width.
struct columncover {
    std::vector<long> first;        // the first source pixel of each output column
    std::vector<uint32_t> start;    // where the weights of each column begin in weights; one more at the end
    std::vector<uint32_t> weights;  // the 320ths of each source pixel covered, column by column
};

columncover covercolumns(long sourcewidth)
{
    columncover cc;
    for (long x = 0; x < width; x++) {
        long from = x * sourcewidth, to = (x + 1) * sourcewidth;
        cc.first.push_back(from / width);
        cc.start.push_back(uint32_t(cc.weights.size()));
        for (long i = from / width; i * width < to; i++)
            cc.weights.push_back(uint32_t(std::min(to, (i + 1) * width) - std::max(from, i * width)));
    }
    cc.start.push_back(uint32_t(cc.weights.size()));
    return cc;
}

// The 4-bit level nearest to the average sum / total, of 0 to maxval, times
// 15 / maxval; an exact half goes up.  That is the greatest level q with
// q - 1/2 <= sum * 15 / (total * maxval), or 30 sum >= (2 q - 1) M with M =
// total * maxval: the 15 bounds (2 q - 1) M are worked out once.
struct levelbounds {
    wide bound[16];  // bound[q] for q of 1 to 15
};

levelbounds boundsof(uint64_t total, long maxval)
{
    levelbounds b;
    wide m = product(total, uint64_t(maxval));
    for (int q = 1; q < 16; q++)
        b.bound[q] = times(m, uint64_t(2 * q - 1));
    return b;
}

int fourbits(wide sum, const levelbounds &b)
{
    wide thirty = times(sum, 30);
    int level = 0;
    for (int step = 8; step > 0; step /= 2)
        if (notabove(b.bound[level + step], thirty))
            level += step;
    return level;
}

// Reads the picture row by row and averages the source pixels each output
// pixel covers, their areas as the weights.  The picture is first scaled to
// 320 x scaledrows and output line y is its line y + offset (black when it
// lies outside).  Measured in scaledrows-ths of a source row, a scaled line
// is height units high and a source row scaledrows units: the weights of the
// rows in a line are found as the rows stream past, so that what is held is
// one source row and the sums of one line, whatever height the header gives.
std::string convert(pnmimage &img, sizing how, bool records200, std::vector<uint8_t> &tmp)
{
    bool scaled = how != sizing::none;
    if (!scaled && (img.width != width || (img.height != rows && (img.height != 2 * rows || records200))))
        return "is " + std::to_string(img.width) + " x " + std::to_string(img.height) + " pixels, not 320 x 200"
               + (records200 ? " (with -200)" : " or 320 x 400") + ": give -fit or -stretch to scale it";
    const long outrows = scaled ? rows : img.height;
    const uint64_t height = uint64_t(img.height);

    // -fit: the rows the picture has at 320 wide, rounded to the nearest
    // (a half up), centred on the 200 kept.
    int64_t scaledrows = outrows, offset = 0;
    if (how == sizing::fit) {
        scaledrows = std::max<int64_t>(1, (int64_t(img.height) * 2 * width + img.width) / (2 * int64_t(img.width)));
        offset = (scaledrows - rows) / 2;
    }
    const columncover cc = covercolumns(img.width);
    const uint64_t total = uint64_t(img.width) * height;  // the weights of an output pixel, all together
    const levelbounds bounds = boundsof(total, img.maxval);

    rgb12 line[width];
    const int repeat = outrows == rows && !records200 ? 2 : 1;
    int64_t y = 0;  // the output line made next
    auto emit = [&](const wide *sums) {
        for (int x = 0; x < width; x++)
            line[x] = sums ? rgb12{fourbits(sums[3 * x], bounds), fourbits(sums[3 * x + 1], bounds),
                                   fourbits(sums[3 * x + 2], bounds)}
                           : rgb12{0, 0, 0};  // padding
        for (int k = 0; k < repeat; k++)
            appendrecord(tmp, int(y) * repeat + k, line);
        y++;
    };
    // The black lines above the picture; those below come at the end.
    while (y < outrows && y + offset < 0)
        emit(nullptr);

    // The scaled line `scaledline` is the one being summed, with `lineleft`
    // of its units still to come; the output shows lines firstshown to
    // lastshown - 1 of them.
    const int64_t firstshown = std::max<int64_t>(0, offset), lastshown = std::min<int64_t>(scaledrows, offset + outrows);
    int64_t scaledline = 0;
    uint64_t lineleft = height;
    std::vector<wide> sums(width * 3);
    std::vector<uint64_t> columnsums(width * 3);
    std::vector<long> samples;
    std::vector<uint8_t> raw;
    std::vector<uint16_t> rgb;
    for (long r = 0; r < img.height; r++) {
        std::string problem = readrow(img, samples, raw, rgb);
        if (!problem.empty())
            return problem;
        bool summed = false;  // columnsums holds this row's
        uint64_t rowleft = uint64_t(scaledrows);
        while (rowleft > 0 && scaledline < lastshown) {
            if (scaledline < firstshown) {
                // A line cropped off: passed over, as are the whole ones after it.
                if (lineleft > rowleft) {
                    lineleft -= rowleft;
                    break;
                }
                rowleft -= lineleft;
                scaledline++;
                lineleft = height;
                uint64_t skipped = std::min(rowleft / height, uint64_t(firstshown - scaledline));
                scaledline += int64_t(skipped);
                rowleft -= skipped * height;
                continue;
            }
            if (!summed) {
                // Each column's sum of weight times sample, up to width times maxval.
                for (int x = 0; x < width; x++) {
                    const uint32_t *w = &cc.weights[cc.start[size_t(x)]];
                    size_t n = cc.start[size_t(x) + 1] - cc.start[size_t(x)];
                    const uint16_t *v = &rgb[size_t(cc.first[size_t(x)]) * 3];
                    uint64_t red = 0, green = 0, blue = 0;
                    for (size_t k = 0; k < n; k++) {
                        red += uint64_t(w[k]) * v[3 * k];
                        green += uint64_t(w[k]) * v[3 * k + 1];
                        blue += uint64_t(w[k]) * v[3 * k + 2];
                    }
                    columnsums[3 * size_t(x)] = red;
                    columnsums[3 * size_t(x) + 1] = green;
                    columnsums[3 * size_t(x) + 2] = blue;
                }
                summed = true;
            }
            uint64_t part = std::min(rowleft, lineleft);
            for (size_t i = 0; i < sums.size(); i++)
                sums[i] = plus(sums[i], product(columnsums[i], part));
            rowleft -= part;
            lineleft -= part;
            if (lineleft == 0) {
                emit(sums.data());
                std::fill(sums.begin(), sums.end(), wide{});
                scaledline++;
                lineleft = height;
            }
        }
    }
    while (y < outrows)
        emit(nullptr);
    return "";
}

// The input through a descriptor of its own; "-" is standard input.
int frompnm(const char *inpath, const char *outpath, sizing how, bool records200)
{
    bool standard = strcmp(inpath, "-") == 0;
    const char *name = standard ? "standard input" : inpath;
    pnmimage img;
    if (standard) {
        img.in = stdin;
    } else {
        int fd = openforreading(AT_FDCWD, inpath, 0);   // links walked as the output's are
        img.in = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (!img.in) {
            fprintf(stderr, "maketmp: %s: cannot open: %s\n", name, strerror(errno));
            if (fd >= 0)
                close(fd);
            return 1;
        }
    }
    std::vector<uint8_t> tmp;
    std::string problem;
    try {
        problem = readheader(img);
        if (problem.empty())
            problem = convert(img, how, records200, tmp);
    } catch (const std::bad_alloc &) {
        problem = "is too large: " + std::string(strerror(ENOMEM));
    }
    if (!standard)
        fclose(img.in);
    if (!problem.empty()) {
        fprintf(stderr, "maketmp: %s: %s\n", name, problem.c_str());
        return 1;
    }
    return writeoutput(outpath, tmp);
}

int usageerror(const std::string &why)
{
    fprintf(stderr, "maketmp: %s\n%s", why.c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-help") == 0) {
            fputs(help, stdout);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        }
        if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-version") == 0) {
            puts("maketmp (kovrant) " KOVRANT_VERSION);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        }
    }
    if (argc < 2)
        return usageerror("no command given");
    std::string command = argv[1];
    if (command != "sample" && command != "frompnm")
        return usageerror("unknown command " + command);

    sizing how = sizing::none;
    bool records200 = false, options = true;
    std::vector<const char *> names;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            sizing asked = arg == "-fit" ? sizing::fit : arg == "-stretch" ? sizing::stretch : sizing::none;
            if (arg == "-200") {
                records200 = true;
            } else if (asked != sizing::none && command == "frompnm") {
                if (how != sizing::none && how != asked)
                    return usageerror("-fit and -stretch cannot both be given");
                how = asked;
            } else {
                return usageerror("unknown option " + arg);
            }
        } else {
            names.push_back(argv[i]);
        }
    }
    size_t most = command == "sample" ? 1 : 2;
    if (names.size() > most)
        return usageerror("too many file names");
    while (names.size() < most)
        names.push_back("-");
    if (command == "sample")
        return makesample(names[0], records200);
    return frompnm(names[0], names[1], how, records200);
}
