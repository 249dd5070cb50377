// gifout: an animated GIF from video frames.
//
//   gifout [OPTIONS] -o OUT.gif FRAME...     PNG, PNM or PAM files, one frame each
//   gifout [OPTIONS] -o OUT.gif -            frames back to back on standard input
//
// From files the run reads every frame twice: once for the palette of the
// whole animation (gifpalettebegin .. gifpaletteend), once to map and write
// it (gifvideoframe), so its memory does not grow with the frames.  From
// standard input, which can be read once, the video makes its palette from
// its first frames.  The GIF is held in memory until the last frame is
// written and then put in place of OUT as kovrant puts its GIF: complete or
// not at all.
#include "gifoutframes.h"
#include "output.h"
#include "paths.h"

#include <gifout.h>

#include <cerrno>
#include <csignal>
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

const char usage[] = "usage: gifout [OPTIONS] -o OUT.gif FRAME...   (FRAME - reads frames from standard input)\n";

const char help[] =
    "gifout makes an animated GIF of video frames.\n"
    "\n"
    "  gifout [OPTIONS] -o OUT.gif FRAME...\n"
    "\n"
    "Each FRAME is a PNG, PNM (P5, P6) or PAM (P7) file; - reads PNM, PAM or PNG\n"
    "frames back to back from standard input (ffmpeg -f image2pipe -c:v ppm -).\n"
    "\n"
    "  -o, --output FILE    the GIF; - writes it to standard output\n"
    "  -r, --fps RATE       frames a second (default 20; at most 100)\n"
    "      --delay N        hundredths of a second each frame is shown (instead of --fps)\n"
    "  -Q, --quality N      1..100 (default 90); 100 resends every pixel that changes\n"
    "      --colors N       colours of the palette, 2..255 (default 255)\n"
    "      --dither         dither the colours (the default from quality 20 up)\n"
    "      --no-dither      no dithering\n"
    "      --loops N        repeat N times after the first showing; 0 for ever (default),\n"
    "                       -1 plays once, with no loop block\n"
    "  -q, --quiet          no progress line\n"
    "      --help, --version\n";

struct settings {
    std::string output;
    bool outputgiven = false;
    std::vector<const char *> frames;
    long fpsthousandths = 20000;  // the frame rate in thousandths of a frame a second
    long delay = -1;              // hundredths, or -1 for the rate's
    int quality = 90;
    int colors = 255;
    int dither = 0;               // 0: as the quality decides; 1: on; 2: off
    long loops = 0;
    bool quiet = false;
};

int usageerror(const std::string &why)
{
    fprintf(stderr, "gifout: %s\n%s", why.c_str(), usage);
    return 2;
}

// A whole number in low..high.
bool wholenumber(const char *text, long low, long high, long *v)
{
    char *end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (!*text || *end || errno || n < low || n > high)
        return false;
    *v = n;
    return true;
}

// A rate such as 25 or 29.97, in thousandths, above 0 and at most 100.
bool framerate(const char *text, long *thousandths)
{
    long whole = 0, part = 0, digits = 0;
    const char *p = text;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9' && whole <= 1000)
        whole = whole * 10 + (*p++ - '0');
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') {
            if (digits < 3) {
                part = part * 10 + (*p - '0');
                digits++;
            }
            p++;
        }
    }
    if (*p)
        return false;
    while (digits < 3) {
        part *= 10;
        digits++;
    }
    long t = whole * 1000 + part;
    if (t < 1 || t > 100000)
        return false;
    *thousandths = t;
    return true;
}

// Parses the command line into s; 0, or the status to end with.
int parse(int argc, char **argv, settings &s)
{
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            s.frames.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        std::string name = arg, value;
        bool hasvalue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasvalue = true;
        }
        auto takesvalue = [&](std::string &v) {
            if (hasvalue) {
                v = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (name == "-o" || name == "--output") {
            if (!takesvalue(v))
                return usageerror(name + " needs a file name");
            s.output = v;
            s.outputgiven = true;
        } else if (name == "-r" || name == "--fps") {
            if (!takesvalue(v) || !framerate(v.c_str(), &s.fpsthousandths))
                return usageerror(name + " needs a rate above 0 and at most 100 (such as 25 or 29.97)");
            s.delay = -1;
        } else if (name == "--delay") {
            if (!takesvalue(v) || !wholenumber(v.c_str(), 0, 65535, &n))
                return usageerror("--delay needs hundredths of a second, 0..65535");
            s.delay = n;
        } else if (name == "-Q" || name == "--quality") {
            if (!takesvalue(v) || !wholenumber(v.c_str(), 1, 100, &n))
                return usageerror(name + " needs a quality 1..100");
            s.quality = int(n);
        } else if (name == "--colors" || name == "--colours") {
            if (!takesvalue(v) || !wholenumber(v.c_str(), 2, 255, &n))
                return usageerror(name + " needs a number of colours 2..255");
            s.colors = int(n);
        } else if (name == "--loops" || name == "--repeat") {
            if (!takesvalue(v) || !wholenumber(v.c_str(), -1, 65535, &n))
                return usageerror(name + " needs -1 (play once), 0 (for ever) or 1..65535");
            s.loops = n;
        } else if (name == "--dither" && !hasvalue) {
            s.dither = 1;
        } else if (name == "--no-dither" && !hasvalue) {
            s.dither = 2;
        } else if ((name == "-q" || name == "--quiet") && !hasvalue) {
            s.quiet = true;
        } else {
            return usageerror("unknown option " + arg);
        }
    }
    if (!s.outputgiven)
        return usageerror("no output given (-o OUT.gif, or -o - for standard output)");
    if (s.frames.empty())
        return usageerror("no frames given");
    if (s.frames.size() > 1)
        for (const char *f : s.frames)
            if (strcmp(f, "-") == 0)
                return usageerror("standard input (-) must be the only frame source");
    return 0;
}

// The hundredths frame k is shown: at a rate, the frames' times rounded
// and the delays their differences, so that 30 frames a second alternate
// 3 and 4 hundredths and keep in step.
uint16_t delayof(const settings &s, long k)
{
    if (s.delay >= 0)
        return uint16_t(s.delay);
    long long f = s.fpsthousandths;
    long long at = ((long long)k * 200000 + f) / (2 * f), next = ((long long)(k + 1) * 200000 + f) / (2 * f);
    long long d = next - at;
    return uint16_t(d > 65535 ? 65535 : d);
}

// The GIF as it is written, in memory.
struct gifbytes {
    std::vector<uint8_t> bytes;
};

int collect(void *context, const uint8_t *bytes, size_t count)
{
    try {
        static_cast<gifbytes *>(context)->bytes.insert(static_cast<gifbytes *>(context)->bytes.end(), bytes,
                                                       bytes + count);
    } catch (const std::bad_alloc &) {
        return gifnomemory;
    }
    return 0;
}

// The progress line, on standard error when it is a terminal.
struct progress {
    bool shown = false;
    void say(const char *what, long k, long total)
    {
        if (!shown)
            return;
        if (total > 0)
            fprintf(stderr, "\rgifout: %s frame %ld of %ld", what, k, total);
        else
            fprintf(stderr, "\rgifout: %s frame %ld", what, k);
    }
    void done()
    {
        if (shown)
            fputs("\r\033[K", stderr);
    }
};

struct inputid {
    dev_t dev;
    ino_t ino;
};

// One frame file, opened as every input is: links walked one at a time.
bool readfile(const char *name, framepicture &frame, std::vector<inputid> *ids, std::string &problem)
{
    framereader in;
    in.fd = openforreading(AT_FDCWD, name, O_NONBLOCK);   // a named pipe is not waited for
    if (in.fd < 0) {
        problem = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    // Each file is read twice, so it must be one that can be: a pipe's
    // frames come through standard input.
    struct stat st;
    bool known = fstat(in.fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        problem = !known            ? std::string("cannot read: ") + strerror(errno)
                  : S_ISDIR(st.st_mode) ? "is a folder"
                                        : "is not a regular file (give a pipe's frames as -)";
        close(in.fd);
        return false;
    }
    fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
    if (ids)
        ids->push_back(inputid{st.st_dev, st.st_ino});
    frameread r = readframe(in, frame, problem);
    close(in.fd);
    if (r == frameread::end)
        problem = "is empty: no picture in it";
    return r == frameread::picture;
}

std::string sizetext(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

int fail(const char *name, const std::string &problem, progress &p)
{
    p.done();
    fprintf(stderr, "gifout: %s: %s\n", name, problem.c_str());
    return 1;
}

int libraryfailure(const char *what, int16_t r, progress &p)
{
    p.done();
    fprintf(stderr, "gifout: %s: %s\n", what, gifstrerror(r));
    return 1;
}

gifvideosettings videosettings(const settings &s, int width, int height)
{
    gifvideosettings v{};
    v.width = int16_t(width);
    v.height = int16_t(height);
    v.quality = int16_t(s.quality);
    v.maxcolors = int16_t(s.colors);
    v.dither = int16_t(s.dither);
    v.loops = int32_t(s.loops);
    return v;
}

gifrgb asrgb(const framepicture &f)
{
    return gifrgb{int16_t(f.width), int16_t(f.height), int16_t(f.channels), f.samples.data()};
}

// Frames from files: the palette of them all, then each mapped and written.
int fromfiles(const settings &s, gifbytes &gif, std::vector<inputid> &ids, progress &p)
{
    const long total = long(s.frames.size());
    framepicture frame;
    std::string problem;
    int width = 0, height = 0;
    gifpalette *palette = nullptr;
    int16_t r = gifpalettebegin(&palette);
    if (r)
        return libraryfailure("palette", r, p);
    for (long k = 0; k < total; k++) {
        p.say("reading", k + 1, total);
        const char *name = s.frames[size_t(k)];
        if (!readfile(name, frame, &ids, problem)) {
            gifpaletteend(palette, 2, nullptr, nullptr);
            return fail(name, problem, p);
        }
        if (k == 0) {
            width = frame.width;
            height = frame.height;
        } else if (frame.width != width || frame.height != height) {
            gifpaletteend(palette, 2, nullptr, nullptr);
            return fail(name, "is " + sizetext(frame.width, frame.height) + ", but the first frame is " +
                                  sizetext(width, height) + ": every frame must be the same size",
                        p);
        }
        gifrgb rgb = asrgb(frame);
        if ((r = gifpaletteadd(palette, &rgb)) != gifok) {
            gifpaletteend(palette, 2, nullptr, nullptr);
            return libraryfailure(name, r, p);
        }
    }
    uint8_t colormap[256 * 3];
    int16_t numcolors = 0;
    if ((r = gifpaletteend(palette, int16_t(s.colors), colormap, &numcolors)) != gifok)
        return libraryfailure("palette", r, p);

    gifvideosettings v = videosettings(s, width, height);
    v.colormap = colormap;
    v.numcolors = numcolors;
    gifvideo *video = nullptr;
    if ((r = gifvideobegin(&video, &v, collect, &gif)) != gifok)
        return libraryfailure("video", r, p);
    for (long k = 0; k < total; k++) {
        p.say("writing", k + 1, total);
        const char *name = s.frames[size_t(k)];
        if (!readfile(name, frame, nullptr, problem)) {
            gifvideoend(video);
            return fail(name, problem, p);
        }
        if (frame.width != width || frame.height != height) {
            gifvideoend(video);
            return fail(name, "changed while it was read: now " + sizetext(frame.width, frame.height), p);
        }
        gifrgb rgb = asrgb(frame);
        if ((r = gifvideoframe(video, &rgb, delayof(s, k))) != gifok) {
            gifvideoend(video);
            return libraryfailure(name, r, p);
        }
    }
    if ((r = gifvideoend(video)) != gifok)
        return libraryfailure("video", r, p);
    return 0;
}

// Frames from standard input, read once: the video's own palette.
int fromstandardinput(const settings &s, gifbytes &gif, progress &p)
{
    const char *name = "standard input";
    framereader in;
    in.fd = 0;
    framepicture frame;
    std::string problem;
    gifvideo *video = nullptr;
    int width = 0, height = 0;
    long k = 0;
    for (;; k++) {
        frameread got = readframe(in, frame, problem);
        if (got == frameread::end)
            break;
        if (got == frameread::problem) {
            if (video)
                gifvideoend(video);
            return fail(name, "frame " + std::to_string(k + 1) + " " + problem, p);
        }
        p.say("writing", k + 1, 0);
        int16_t r;
        if (!video) {
            width = frame.width;
            height = frame.height;
            gifvideosettings v = videosettings(s, width, height);
            if ((r = gifvideobegin(&video, &v, collect, &gif)) != gifok)
                return libraryfailure("video", r, p);
        } else if (frame.width != width || frame.height != height) {
            gifvideoend(video);
            return fail(name, "frame " + std::to_string(k + 1) + " is " + sizetext(frame.width, frame.height) +
                                  ", but the first frame is " + sizetext(width, height) +
                                  ": every frame must be the same size",
                        p);
        }
        gifrgb rgb = asrgb(frame);
        if ((r = gifvideoframe(video, &rgb, delayof(s, k))) != gifok) {
            gifvideoend(video);
            return libraryfailure(name, r, p);
        }
    }
    if (!video)
        return fail(name, "holds no frame", p);
    int16_t r = gifvideoend(video);
    if (r != gifok)
        return libraryfailure("video", r, p);
    return 0;
}

// The GIF put in place of the output name (complete or not at all), or
// written to standard output.
int writeoutput(const settings &s, const gifbytes &gif, const std::vector<inputid> &ids)
{
    signal(SIGPIPE, SIG_IGN);   // a reader gone away is a failed write, said as one
    signal(SIGXFSZ, SIG_IGN);   // past a file size limit the write fails (EFBIG)
    bool tostdout = s.output == "-";
    if (!tostdout) {
        struct stat st;
        int fd = openforreading(AT_FDCWD, s.output.c_str(), O_NONBLOCK);
        bool isinput = false;
        if (fd >= 0 && fstat(fd, &st) == 0)
            for (const inputid &id : ids)
                isinput = isinput || (id.dev == st.st_dev && id.ino == st.st_ino);
        if (fd >= 0)
            close(fd);
        if (isinput) {
            fprintf(stderr, "gifout: %s: is one of the frames: not overwritten\n", s.output.c_str());
            return 1;
        }
    }
    errno = 0;
    bool written = tostdout ? writeall(1, gif.bytes.data(), gif.bytes.size())
                            
                            : putoutput(s.output.c_str(), gif.bytes.data(), gif.bytes.size(), nullptr, ".gifout") == outputok;
    if (written)
        return 0;
    fprintf(stderr, "gifout: %s: cannot write: %s\n", tostdout ? "standard output" : s.output.c_str(),
            strerror(errno ? errno : EIO));
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(help, stdout);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        }
        if (strcmp(argv[i], "--version") == 0) {
            puts("gifout (kovrant) " KOVRANT_VERSION);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        }
    }
    settings s;
    if (int status = parse(argc, argv, s))
        return status;
    if (s.output == "-" && isatty(1)) {
        fprintf(stderr, "gifout: standard output is a terminal: give -o OUT.gif, or redirect it\n");
        return 2;
    }
    progress p;
    p.shown = !s.quiet && isatty(2);
    gifbytes gif;
    std::vector<inputid> ids;
    int status;
    try {
        status = strcmp(s.frames[0], "-") == 0 ? fromstandardinput(s, gif, p) : fromfiles(s, gif, ids, p);
    } catch (const std::bad_alloc &) {
        p.done();
        fprintf(stderr, "gifout: out of memory\n");
        status = 1;
    }
    p.done();
    if (status)
        return status;
    return writeoutput(s, gif, ids);
}
