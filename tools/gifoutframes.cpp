// Reading frames: PNG through libpng's simplified interface (which keeps its
// error handling to itself and returns a message), PNM and PAM by hand.
#include "gifoutframes.h"

#include <cerrno>
#include <cstring>
#include <png.h>
#include <unistd.h>

namespace {

// Fills the buffer when it is empty: false at the end of the input, or on
// a read error (with errno set and problem said).
bool fill(framereader &in, std::string &problem)
{
    // Bytes from at up to end are unread. Bytes read past one picture stay here for the next, so
    // one framereader must serve a whole stream.
    if (in.at < in.end)
        return true;
    // Once the input has ended or failed it is not read again: later calls return false and leave
    // problem as it is.
    if (in.ended)
        return false;
    for (;;) {
        ssize_t n = read(in.fd, in.buffer.data(), in.buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::string("cannot read: ") + strerror(errno);
            in.ended = true;
            return false;
        }
        in.at = 0;
        in.end = size_t(n);
        // A read of 0 bytes is the end of the input, not an error, so problem stays as it was;
        // callers tell the two apart by whether problem is empty.
        if (n == 0)
            in.ended = true;
        return n > 0;
    }
}

// The next byte, or -1 at the end (problem set on a read error).
int getbyte(framereader &in, std::string &problem)
{
    if (!fill(in, problem))
        return -1;
    return in.buffer[in.at++];
}

// count bytes appended to out; false when the input ends first.
bool getbytes(framereader &in, size_t count, std::vector<uint8_t> &out, std::string &problem)
{
    while (count > 0) {
        if (!fill(in, problem))
            return false;
        // Takes what the buffer holds or what is still wanted, whichever is less. out grows only
        // by bytes that have arrived, so a chunk length that claims far more than the input holds
        // reserves nothing up front.
        size_t n = in.end - in.at < count ? in.end - in.at : count;
        out.insert(out.end(), in.buffer.begin() + long(in.at), in.buffer.begin() + long(in.at + n));
        in.at += n;
        count -= n;
    }
    return true;
}

// As getbytes, but into memory the caller has already sized to at least count bytes. When it
// returns false, the front of that memory may already be overwritten.
bool getinto(framereader &in, uint8_t *to, size_t count, std::string &problem)
{
    while (count > 0) {
        if (!fill(in, problem))
            return false;
        size_t n = in.end - in.at < count ? in.end - in.at : count;
        memcpy(to, in.buffer.data() + in.at, n);
        in.at += n;
        to += n;
        count -= n;
    }
    return true;
}

const uint8_t pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string sizeproblem(long width, long height)
{
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: a GIF holds at most 32767 x 32767";
}

// A PNG's chunks, through IEND, gathered into memory and decoded there, so
// that a pipe of PNGs back to back is read one picture at a time.
frameread readpng(framereader &in, framepicture &frame, std::string &problem)
{
    // readframe has already taken the eight signature bytes from the input, and libpng needs them,
    // so they are put back in front.
    std::vector<uint8_t> png(pngsignature, pngsignature + 8);
    for (;;) {
        // Kept as an offset because appending may move the vector's storage. For the same reason h
        // serves only until the next getbytes, and last is worked out before it.
        size_t start = png.size();
        if (!getbytes(in, 8, png, problem)) {
            if (problem.empty())
                problem = "is a truncated PNG: the file ends before its last chunk";
            return frameread::problem;
        }
        const uint8_t *h = png.data() + start;
        // The length is big-endian and counts the chunk's data alone: 00 00 00 0D is 13, so 17
        // more bytes follow the 8 just read, the last 4 being the CRC. IEND is read with its CRC
        // too, which leaves the input at the first byte of the next picture.
        uint32_t length = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        bool last = memcmp(h + 4, "IEND", 4) == 0;
        if (length > 0x7FFFFFFFu) {
            problem = "is not a valid PNG: a chunk of " + std::to_string(length) + " bytes";
            return frameread::problem;
        }
        if (!getbytes(in, size_t(length) + 4, png, problem)) {
            if (problem.empty())
                problem = "is a truncated PNG: the file ends inside a chunk";
            return frameread::problem;
        }
        if (last)
            break;
    }

    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        problem = std::string("is not a valid PNG: ") + image.message;
        png_image_free(&image);
        return frameread::problem;
    }
    // Checked once the header is known and before samples is sized, so an oversized picture costs
    // no pixel memory.
    if (image.width > uint32_t(mostside) || image.height > uint32_t(mostside)) {
        problem = sizeproblem(long(image.width), long(image.height));
        png_image_free(&image);
        return frameread::problem;
    }
    bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Setting the format asks libpng to convert: palette, gray and 16-bit pictures all come out as
    // 8-bit RGB, or RGBA when the file has transparency. It must come before PNG_IMAGE_SIZE, which
    // works from the format: 4 x 2 pixels of RGB take 24 bytes.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    frame.width = int(image.width);
    frame.height = int(image.height);
    frame.channels = alpha ? 4 : 3;
    frame.samples.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, as PNG_IMAGE_SIZE counts them.
    if (!png_image_finish_read(&image, nullptr, frame.samples.data(), 0, nullptr)) {
        problem = std::string("is not a valid PNG: ") + image.message;
        png_image_free(&image);
        return frameread::problem;
    }
    png_image_free(&image);
    return frameread::picture;
}

// A netpbm header's next number, after white space and comments; -1 when
// there is none, or it is larger than limit.
long headernumber(framereader &in, long limit, std::string &problem)
{
    int c = getbyte(in, problem);
    for (;;) {
        if (c == '#') {
            // Stops on the newline, which the white space branch then takes. At the end of the
            // input c is -1, which ends both loops and fails the digit test.
            while (c >= 0 && c != '\n')
                c = getbyte(in, problem);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = getbyte(in, problem);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        return -1;
    long v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Tested after each digit, so v cannot pass ten times limit plus 9, however long the run
        // of digits.
        if (v > limit)
            return -1;
        c = getbyte(in, problem);
    }
    return v;   // the one white space byte after it is taken
}

// For a PAM, 0 means the keyword has not been seen: readpamheader refuses values below 1, so no
// line can set a 0. For P5 and P6, -1 marks a number that could not be read.
struct pnmheader {
    long width = 0, height = 0, depth = 0, maxval = 0;
};

// A PAM header after "P7": lines of a keyword and its value up to ENDHDR.
std::string readpamheader(framereader &in, pnmheader &h, std::string &problem)
{
    std::string tupltype;
    for (;;) {
        std::string line;
        int c;
        // Characters past 256 are dropped but still read up to the newline, so a long comment
        // takes little memory and the next line starts in the right place.
        while ((c = getbyte(in, problem)) >= 0 && c != '\n')
            if (line.size() < 256)
                line += char(c);
        if (c < 0)
            return problem.empty() ? "is a truncated PAM: the file ends in its header" : problem;
        size_t s = line.find_first_not_of(" \t\r");
        if (s == std::string::npos || line[s] == '#')
            continue;
        line = line.substr(s);
        // Splits the line at its first white space and trims the value: "WIDTH  640" with a
        // carriage return after it gives the key WIDTH and the value 640. A keyword alone on its
        // line has an empty value.
        size_t e = line.find_first_of(" \t\r");
        std::string key = line.substr(0, e);
        std::string rest = e == std::string::npos ? "" : line.substr(e);
        size_t v0 = rest.find_first_not_of(" \t\r");
        std::string value = v0 == std::string::npos ? "" : rest.substr(v0);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        // The newline after ENDHDR is already taken, so the next byte of the input is the first
        // sample.
        if (key == "ENDHDR")
            break;
        long *field = key == "WIDTH" ? &h.width : key == "HEIGHT" ? &h.height : key == "DEPTH" ? &h.depth
                    : key == "MAXVAL" ? &h.maxval : nullptr;
        if (field) {
            char *end = nullptr;
            // strtol sets errno when a number is out of range but does not clear it on success, so
            // an older error would make a good value look bad.
            errno = 0;
            long v = strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || errno || v < 1)
                return "is not a valid PAM: " + key + " " + value;
            *field = v;
        } else if (key == "TUPLTYPE") {
            tupltype = value;
        } else {
            return "is not a valid PAM: unknown header line " + key;
        }
    }
    if (!h.width || !h.height || !h.depth || !h.maxval)
        return "is not a valid PAM: WIDTH, HEIGHT, DEPTH or MAXVAL missing";
    // readpnm holds one pixel in an array of four values, so a greater depth must not get past
    // here.
    if (h.depth > 4)
        return "is a PAM of depth " + std::to_string(h.depth) + ": only 1 to 4 (gray, gray and alpha, RGB, RGBA) are pictures";
    if (h.maxval > 65535)
        return "is not a valid PAM: MAXVAL " + std::to_string(h.maxval);
    return "";
}

// The samples of a PNM or PAM picture, each scaled to 0..255 and rounded,
// gray made RGB.
frameread readpnm(framereader &in, int kind, framepicture &frame, std::string &problem)
{
    pnmheader h;
    if (kind == '7') {
        int c = getbyte(in, problem);
        if (c != '\n' && c != ' ' && c != '\r' && c != '\t') {
            problem = problem.empty() ? "is not a picture: PNG, PNM (P5, P6) or PAM (P7) expected" : problem;
            return frameread::problem;
        }
        problem = readpamheader(in, h, problem);
        if (!problem.empty())
            return frameread::problem;
    } else {
        h.depth = kind == '5' ? 1 : 3;
        // The limit lies far above mostside, so a width of 40000 is read whole and refused below
        // with its size, not as a broken header. After one number fails, the next ones are not
        // read.
        h.width = headernumber(in, 1L << 30, problem);
        h.height = h.width < 0 ? -1 : headernumber(in, 1L << 30, problem);
        h.maxval = h.height < 0 ? -1 : headernumber(in, 1L << 30, problem);
        if (h.width < 1 || h.height < 1 || h.maxval < 1 || h.maxval > 65535) {
            if (problem.empty())
                problem = "is not a valid PNM: its header is cut short or out of range";
            return frameread::problem;
        }
    }
    if (h.width > mostside || h.height > mostside) {
        problem = sizeproblem(h.width, h.height);
        return frameread::problem;
    }
    // Depths 2 and 4 end in alpha. color counts the samples before it and so is also alpha's index
    // in v: 1 for gray, 3 for RGB.
    bool alpha = h.depth == 2 || h.depth == 4;
    int color = h.depth >= 3 ? 3 : 1;
    size_t bytes = h.maxval > 255 ? 2 : 1;
    frame.width = int(h.width);
    frame.height = int(h.height);
    frame.channels = alpha ? 4 : 3;
    frame.samples.resize(size_t(h.width) * size_t(h.height) * size_t(frame.channels));
    // One row as it stands in the file; samples above 255 need two bytes each, high byte first.
    std::vector<uint8_t> row(size_t(h.width) * size_t(h.depth) * bytes);
    const uint32_t maxval = uint32_t(h.maxval);
    uint8_t *out = frame.samples.data();
    for (long y = 0; y < h.height; y++) {
        if (!getinto(in, row.data(), row.size(), problem)) {
            if (problem.empty())
                problem = "is truncated: the file ends in row " + std::to_string(y + 1) + " of " +
                          std::to_string(h.height);
            return frameread::problem;
        }
        const uint8_t *p = row.data();
        for (long x = 0; x < h.width; x++) {
            uint32_t v[4];
            for (long k = 0; k < h.depth; k++) {
                uint32_t s = bytes == 2 ? uint32_t(p[0]) << 8 | p[1] : p[0];
                p += bytes;
                // Without this cap a sample above maxval would scale past 255 and wrap when cut to
                // a byte.
                if (s > maxval)
                    s = maxval;
                // Adding half of maxval rounds to nearest: 512 of 1023 gives (130560 + 511) / 1023
                // = 128, where plain division gives 127. With maxval 65535 the sum stays below
                // 2^24, well inside 32 bits.
                v[k] = (s * 255 + maxval / 2) / maxval;
            }
            for (int k = 0; k < 3; k++)
                *out++ = uint8_t(color == 3 ? v[k] : v[0]);
            if (alpha)
                *out++ = uint8_t(v[color]);
        }
    }
    return frameread::picture;
}

}  // namespace

frameread readframe(framereader &in, framepicture &frame, std::string &problem)
{
    // An empty problem is what separates a plain end from a read error, so text left from an
    // earlier frame must go first.
    problem.clear();
    int first = getbyte(in, problem);
    // Only an end before a picture's first byte counts as the end of the frames. Nothing is
    // skipped between pictures, so a stray byte there is a problem.
    if (first < 0)
        return problem.empty() ? frameread::end : frameread::problem;
    int second = getbyte(in, problem);
    if (first == pngsignature[0] && second == pngsignature[1]) {
        uint8_t rest[6];
        if (!getinto(in, rest, 6, problem) || memcmp(rest, pngsignature + 2, 6) != 0) {
            if (problem.empty())
                problem = "is not a picture: PNG, PNM (P5, P6) or PAM (P7) expected";
            return frameread::problem;
        }
        return readpng(in, frame, problem);
    }
    if (first == 'P' && (second == '5' || second == '6' || second == '7'))
        return readpnm(in, second, frame, problem);
    // A read error has already given its reason, which is kept. An input of a single byte also
    // arrives here, with second at -1.
    if (problem.empty())
        problem = "is not a picture: PNG, PNM (P5, P6) or PAM (P7) expected";
    return frameread::problem;
}
