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

// A PAM header: lines of a keyword and its value up to ENDHDR, comments and
// blank lines between them.
std::string readpamheader(pnmimage &img)
{
    std::string tupletype;
    bool ended = false;
    while (!ended) {
        std::string line;
        int c;
        while ((c = getc(img.in)) != '\n' && c != EOF)
            line += char(c);
        if (c == EOF && line.empty())
            return readproblem(img.in, "bad PAM header: it has no ENDHDR line");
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
                return "bad PAM header: " + keyword + " " + value + " is not a number of at most 9 digits";
            *number = n;
        } else if (keyword == "TUPLTYPE") {
            tupletype += (tupletype.empty() ? "" : " ") + value;
        } else if (keyword == "ENDHDR") {
            ended = true;
        } else {
            return "bad PAM header: unknown line " + keyword;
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
    return "the tuple type '" + tupletype + "' with depth " + std::to_string(img.depth)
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

// One row as red, green and blue samples of 0 to maxval each.
std::string readrow(pnmimage &img, std::vector<uint8_t> &raw, std::vector<long> &rgb)
{
    size_t count = size_t(img.width * img.depth);
    std::vector<long> samples(count);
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
            rgb[3 * x + c] = samples[x * size_t(img.depth) + (colour ? c : 0)];
    return "";
}

enum class sizing { none, fit, stretch };

// The source pixels an output pixel covers, each with the part of it that
// lies inside: output cell k of cells over a source length of length units
// covers [k * length / cells, (k + 1) * length / cells), clipped to the
// source; a cell outside it covers nothing (padding).
struct span {
    long first = 0;
    std::vector<double> weights;
};

span cover(double from, double to, long length)
{
    span s;
    from = std::max(from, 0.0);
    to = std::min(to, double(length));
    if (from >= to)
        return s;
    s.first = long(std::floor(from));
    for (long i = s.first; i < length && i < to; i++)
        s.weights.push_back(std::min(to, double(i + 1)) - std::max(from, double(i)));
    return s;
}

// Rounded to the nearest of the 16 levels, v * 15 / maxval; a tie, possible
// only with an even maxval, goes up.  For a pixel taken whole, v is its
// sample and the quotient exact to the last bit, so that no boundary drifts.
int fourbits(double v, long maxval)
{
    int level = int(std::floor(v * 15 / double(maxval) + 0.5));
    return level < 0 ? 0 : level > 15 ? 15 : level;
}

// Reads the picture row by row and averages the source pixels each output
// pixel covers, their areas as the weights.
std::string convert(pnmimage &img, sizing how, bool records200, std::vector<uint8_t> &tmp)
{
    bool scaled = how != sizing::none;
    if (!scaled && (img.width != width || (img.height != rows && (img.height != 2 * rows || records200))))
        return "is " + std::to_string(img.width) + " x " + std::to_string(img.height) + " pixels, not 320 x 200"
               + (records200 ? " (with -200)" : " or 320 x 400") + ": give -fit or -stretch to scale it";
    long outrows = scaled ? rows : img.height;

    std::vector<span> columns(width), lines(static_cast<size_t>(outrows));
    for (int x = 0; x < width; x++)
        columns[size_t(x)] = cover(x * double(img.width) / width, (x + 1) * double(img.width) / width, img.width);
    // -fit: the rows the picture has at 320 wide, centred on the 200 kept.
    long scaledrows = outrows, offset = 0;
    if (how == sizing::fit) {
        scaledrows = std::max(1L, std::lround(double(img.height) * width / double(img.width)));
        offset = (scaledrows - rows) / 2;
    }
    for (long y = 0; y < outrows; y++) {
        double at = double(y + offset);
        lines[size_t(y)] = cover(at * double(img.height) / double(scaledrows),
                                 (at + 1) * double(img.height) / double(scaledrows), img.height);
    }

    std::vector<double> sums(static_cast<size_t>(outrows) * width * 3), weights(static_cast<size_t>(outrows));
    std::vector<double> row(width * 3);
    std::vector<uint8_t> raw;
    std::vector<long> rgb;
    long firstline = 0;
    for (long r = 0; r < img.height; r++) {
        std::string problem = readrow(img, raw, rgb);
        if (!problem.empty())
            return problem;
        for (int x = 0; x < width; x++) {
            const span &s = columns[size_t(x)];
            for (int c = 0; c < 3; c++) {
                double sum = 0, area = 0;
                for (size_t k = 0; k < s.weights.size(); k++) {
                    sum += s.weights[k] * double(rgb[size_t(s.first + long(k)) * 3 + size_t(c)]);
                    area += s.weights[k];
                }
                row[size_t(x) * 3 + size_t(c)] = sum / area;
            }
        }
        while (firstline < outrows && !lines[size_t(firstline)].weights.empty()
               && lines[size_t(firstline)].first + long(lines[size_t(firstline)].weights.size()) <= r)
            firstline++;
        for (long y = firstline; y < outrows; y++) {
            const span &s = lines[size_t(y)];
            if (s.weights.empty())
                continue;
            if (s.first > r)
                break;
            if (r >= s.first + long(s.weights.size()))
                continue;
            double w = s.weights[size_t(r - s.first)];
            weights[size_t(y)] += w;
            double *out = &sums[size_t(y) * width * 3];
            for (size_t i = 0; i < row.size(); i++)
                out[i] += w * row[i];
        }
    }

    rgb12 line[width];
    int repeat = outrows == rows && !records200 ? 2 : 1;
    for (long y = 0; y < outrows; y++) {
        const double *in = &sums[size_t(y) * width * 3];
        double w = weights[size_t(y)];
        for (int x = 0; x < width; x++)
            line[x] = w > 0 ? rgb12{fourbits(in[3 * x] / w, img.maxval), fourbits(in[3 * x + 1] / w, img.maxval),
                                    fourbits(in[3 * x + 2] / w, img.maxval)}
                            : rgb12{0, 0, 0};  // padding
        for (int k = 0; k < repeat; k++)
            appendrecord(tmp, int(y) * repeat + k, line);
    }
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
