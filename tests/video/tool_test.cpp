// The gifout command: frames from PNG, PNM and PAM files and from a pipe,
// read back by giflib, Pillow and ImageMagick, which must show, at the
// highest quality, exactly the frames that the library's palette and
// mapping choose for them; and bad input, which must give a clear message,
// a non-zero status and no output file.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "clips.h"
#include "runprogram.h"

namespace {

// A string that the build defines, the path of the command under test.
const std::string tool = GIFOUT_TOOL;

// Writes frame k through libpng's simplified interface and returns false if that fails. The
// channels of the clip choose between RGBA and RGB, so the hole keeps its alpha.
bool writepng(const std::string &path, const clip &c, size_t k)
{
    png_image image;
    // libpng wants the structure cleared, its opaque pointer above all, and the version set before
    // the first call that takes it.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(c.width);
    image.height = png_uint_32(c.height);
    image.format = c.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The zeros ask for no conversion to 8 bits and for rows that follow each other without a gap,
    // which is how makeclip lays out the samples.
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, c.frames[k].samples.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// P6 has no alpha, so a clip of four channels becomes a PAM. For 64 x 40 RGB the result is the 13
// bytes of header, \"P6\", \"64 40\" and \"255\" with their line ends, and 7680 bytes of samples.
// They are copied as a range, so zero bytes stay in the string.
std::string pnm(const clip &c, size_t k)
{
    std::string header = c.channels == 4 ? "P7\nWIDTH " + std::to_string(c.width) + "\nHEIGHT " +
                                               std::to_string(c.height) +
                                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                         : "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
    return header + std::string(c.frames[k].samples.begin(), c.frames[k].samples.end());
}

// Frame 7 with the ending png is f007.png. TheDefaultsAsTheChecksCallIt builds its relative names
// with this too, so they must match what writeframes wrote.
std::string framename(size_t k, const char *ending)
{
    char name[32];
    snprintf(name, sizeof name, "f%03zu.%s", k, ending);
    return name;
}

// The clip's frames as files of the scratch folder; their names.
std::vector<std::string> writeframes(const scratchdir &dir, const clip &c, bool png)
{
    std::vector<std::string> names;
    for (size_t k = 0; k < c.frames.size(); k++) {
        // PNG takes RGB and RGBA alike. Otherwise the ending follows the format that pnm chooses
        // by the number of channels.
        std::string name = (dir / framename(k, png ? "png" : c.channels == 4 ? "pam" : "ppm")).string();
        // EXPECT and not ASSERT, because a fatal check returns without a value and cannot stand in
        // a function that returns one.
        EXPECT_TRUE(png ? writepng(name, c, k) : writefile(name, pnm(c, k))) << name;
        names.push_back(name);
    }
    return names;
}

// What a viewer must be shown at quality 100: the palette of all frames,
// and each mapped onto it with exactly unchanged pixels kept.
std::vector<shownframe> expected(const clip &c, bool dither, unsigned delay)
{
    clippalette p = palettefor(c, 255);
    EXPECT_EQ(p.result, gifok);
    int16_t r;
    // Threshold 0 keeps the index of an unchanged pixel and no other, which is what the tool has
    // to do at quality 100. The bool becomes the mapping's dither of 0 or 1.
    auto indices = mapclip(c, p, dither, 0, &r);
    EXPECT_EQ(r, gifok);
    return mergeframes(showindices(indices, p, delay));
}

runresult rungifout(const std::vector<std::string> &args, const runoptions &opt = {})
{
    return runprogram(tool, args, opt);
}

// Joins options and frame names. The calls spell out the vector's type on the left, since a bare
// braced list cannot be an operand of +.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> readbytes(const std::filesystem::path &p)
{
    std::string s = readfile(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads one frame from each line: seven numbers, then the colours and the pixels in hexadecimal.
// The order of the fields must be the one in which pillowframes.py prints them.
std::vector<rawframe> readpillowframes(const std::string &text)
{
    auto fromhex = [](const std::string &hex) {
        std::vector<uint8_t> b;
        // Two digits make a byte, so \"1f0a\" gives 31 and 10. The bound i + 1 keeps a single
        // digit at the end from being read as a pair.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return b;
    };
    std::vector<rawframe> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        rawframe f;
        std::string colors, pixels;
        fields >> f.left >> f.top >> f.width >> f.height >> f.disposal >> f.transparent >> f.delay >> colors >> pixels;
        f.colors = fromhex(colors);
        f.pixels = fromhex(pixels);
        frames.push_back(f);
    }
    return frames;
}

bool havepillow()
{
    // The interpreter is looked for first, so that it is not started where it does not exist. The
    // import then tells whether Pillow is there, by its exit status.
    return access("/usr/bin/python3", X_OK) == 0 && runprogram("/usr/bin/python3", {"-c", "import PIL"}).status == 0;
}

// Every clip, from PNG and from PNM or PAM files, dithered and not, at
// quality 100: giflib's frames, Pillow's (composed here from the frames it
// reads) and ImageMagick's coalesced frames are the frames the mapping
// chose.
TEST(GifoutTool, EveryFrameDecodesToWhatTheMappingChoseThroughThreeDecoders)
{
    bool pillow = havepillow(), magick = findtool("convert");
    // A decoder that is not installed is reported and left out. giflib's reading is checked in any
    // case, so the test still means something without the other two.
    if (!pillow)
        std::cout << "Pillow is not installed (Debian: python3-pil): its reading is not checked\n";
    if (!magick)
        std::cout << "ImageMagick is not installed (Debian: imagemagick): its reading is not checked\n";
    for (clipkind kind : {clipkind::square, clipkind::noisy, clipkind::flat, clipkind::holes})
        for (bool png : {true, false})
            for (bool dither : {true, false}) {
                clip c = makeclip(kind, 64, 40, 8);
                std::string what = c.name + (png ? ", PNG" : ", PNM") + (dither ? ", dithered" : "");
                scratchdir dir;
                std::vector<std::string> names = writeframes(dir, c, png);
                std::string out = (dir / "out.gif").string();
                // 25 frames a second make a delay of 4 hundredths, the number given to expected
                // below. Quality 100 is needed for an exact match, and dithering is named both
                // ways so that the test does not lean on the default.
                runresult r = rungifout(std::vector<std::string>{"--fps", "25", "-Q", "100",
                                                                 dither ? "--dither" : "--no-dither", "-o", out} +
                                        names);
                ASSERT_EQ(r.status, 0) << what << ": " << r.err;
                EXPECT_EQ(r.err, "") << what;
                auto want = expected(c, dither, 4);
                std::vector<uint8_t> gif = readbytes(out);
                decodedanimation d = decodeanimation(gif.data(), gif.size());
                ASSERT_TRUE(d.ok) << what << ": " << d.error;
                EXPECT_TRUE(sameframes(d.shown(), want)) << what << ": giflib";
                if (pillow) {
                    runresult p = runshell("/usr/bin/python3 " PILLOWFRAMES " " + out);
                    ASSERT_EQ(p.status, 0) << what << ": " << p.err;
                    auto frames = readpillowframes(p.out);
                    // Fatal, because the loop below takes the disposal of giflib's frame with the
                    // same number.
                    ASSERT_EQ(frames.size(), d.frames.size()) << what;
                    for (size_t k = 0; k < frames.size(); k++)
                        frames[k].disposal = d.frames[k].disposal;   // Pillow's own carries over: see pillowframes.py
                    EXPECT_TRUE(sameframes(mergeframes(composeframes(c.width, c.height, frames)), want))
                        << what << ": Pillow";
                }
                if (magick) {
                    std::string rgba = (dir / "out.rgba").string();
                    // Coalescing gives each frame the size of the whole canvas, and the rgba
                    // format writes four bytes a pixel without any header.
                    runresult m = runshell("convert " + out + " -coalesce rgba:" + rgba);
                    ASSERT_EQ(m.status, 0) << what << ": " << m.err;
                    std::string pixels = readfile(rgba);
                    const size_t n = size_t(c.width) * size_t(c.height);
                    std::vector<shownframe> shown;
                    // The frames lie back to back, 4 * 2560 = 10240 bytes each for 64 x 40, so
                    // their number follows from the length of the file.
                    for (size_t at = 0, k = 0; at + 4 * n <= pixels.size(); at += 4 * n, k++) {
                        shownframe f;
                        // Raw pixels carry no timing, so the delay is taken from giflib's reading,
                        // and ImageMagick is checked for its pictures alone.
                        f.delay = d.frames[k].delay;
                        for (size_t i = 0; i < n; i++) {
                            const uint8_t *px = reinterpret_cast<const uint8_t *>(pixels.data() + at + 4 * i);
                            // 0 is also what showindices gives for a transparent pixel, so the
                            // colour hidden under alpha 0 does not enter the comparison.
                            f.picture.push_back(px[3] ? showncolor(px) : 0);
                        }
                        shown.push_back(f);
                    }
                    EXPECT_TRUE(sameframes(mergeframes(shown), want)) << what << ": ImageMagick";
                }
            }
}

// Frames from files, from standard input and to standard output must lead to the same bytes, so
// reading and writing by a pipe may not influence the palette, the mapping or the timing.
TEST(GifoutTool, APipeOfFramesGivesTheBytesOfTheSameFiles)
{
    for (clipkind kind : {clipkind::square, clipkind::holes}) {
        clip c = makeclip(kind, 64, 40, 9);
        scratchdir dir;
        // Written as PNM or PAM and not PNG, so that the pipe below is exactly these files one
        // after another.
        std::vector<std::string> names = writeframes(dir, c, false);
        std::string fromfiles = (dir / "files.gif").string(), frompipe = (dir / "pipe.gif").string();
        ASSERT_EQ(rungifout(std::vector<std::string>{"--fps", "30", "-o", fromfiles} + names).status, 0);
        std::string stream;
        for (size_t k = 0; k < c.frames.size(); k++)
            stream += pnm(c, k);
        runoptions opt;
        opt.input = stream;
        runresult r = rungifout({"--fps", "30", "-o", frompipe, "-"}, opt);
        ASSERT_EQ(r.status, 0) << r.err;
        // Fewer frames than the look-ahead: the palette of them all, as from the files.
        EXPECT_EQ(readfile(frompipe), readfile(fromfiles)) << c.name;
        // To standard output, the same bytes.
        runresult o = rungifout({"--fps", "30", "-o", "-", "-"}, opt);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, readfile(fromfiles)) << c.name;
        // 30 frames a second: delays of 3 and 4 hundredths that keep in step.
        std::vector<uint8_t> gif = readbytes(fromfiles);
        decodedanimation d = decodeanimation(gif.data(), gif.size());
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.frames.size(), c.frames.size());
        // Each frame should last 3 1/3 hundredths. Rounding every delay by itself would give 9 * 3
        // = 27, so the tool has to carry the remainder to reach 30.
        unsigned total = 0;
        for (const rawframe &f : d.frames)
            total += f.delay;
        EXPECT_EQ(total, 30u);   // 9 frames at 30 a second: 0.3 s
    }
}

TEST(GifoutTool, TheDefaultsAsTheChecksCallIt)
{
    clip c = makeclip(clipkind::noisy, 120, 68, 12);
    scratchdir dir;
    std::vector<std::string> names = writeframes(dir, c, true);
    runoptions opt;
    // The tool runs inside the scratch folder, so output and frames are given as bare names.
    opt.cwd = dir.path.string();
    std::vector<std::string> args = {"--fps", "25", "-o", "out.gif"};
    for (size_t k = 0; k < c.frames.size(); k++)
        args.push_back(framename(k, "png"));
    runresult r = rungifout(args, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");   // no terminal: no progress line
    std::vector<uint8_t> gif = readbytes(dir / "out.gif");
    decodedanimation d = decodeanimation(gif.data(), gif.size());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.loops, 0);
    auto shown = d.shown();
    // The delays are added up instead of counting frames, so the check holds even if frames that
    // look the same are shown as one longer frame.
    unsigned total = 0;
    for (const shownframe &f : shown)
        total += f.delay;
    EXPECT_EQ(total, 48u);   // 12 frames at 25 a second
    // The noise is not sent again: after the first frame, nearly every pixel
    // away from the square's rows is left transparent or out of the frame's
    // rectangle; at quality 100 most of them are sent.
    auto backgroundsent = [&](const decodedanimation &a) {
        long sent = 0;
        for (size_t k = 1; k < a.frames.size(); k++) {
            // A frame may cover just a part of the canvas, so its own row y lies at f.top + y.
            // What is outside its rectangle is not visited and counts as not sent.
            const rawframe &f = a.frames[k];
            for (int y = 0; y < f.height; y++)
                for (int x = 0; x < f.width; x++) {
                    int row = f.top + y;
                    // With a height of 68 the square covers rows 22 to 37, and rows 21 to 39 are
                    // left out. These are the 19 rows subtracted from the height in background.
                    bool square = row >= c.height / 3 - 1 && row <= c.height / 3 + 17;
                    sent += !square && f.pixels[size_t(y) * size_t(f.width) + size_t(x)] != f.transparent;
                }
        }
        return sent;
    };
    // 11 frames * 120 columns * 49 rows = 64680 pixels that could be sent. The default may send
    // fewer than 646 of them, and quality 100 must send more than 12936.
    const long background = long(c.frames.size() - 1) * c.width * (c.height - 19);
    EXPECT_LT(backgroundsent(d), background / 100);
    // Put before the other arguments, so the same command runs again with just the quality changed
    // and writes over out.gif.
    args.insert(args.begin(), {"-Q", "100"});
    ASSERT_EQ(rungifout(args, opt).status, 0);
    gif = readbytes(dir / "out.gif");
    decodedanimation exact = decodeanimation(gif.data(), gif.size());
    ASSERT_TRUE(exact.ok) << exact.error;
    EXPECT_GT(backgroundsent(exact), background / 5);
}

// A PNG cut short, bytes that are no picture, frames of two sizes and the
// rest: each a message that names the file, status 1 (2 for the command
// line), and no GIF, an earlier one kept as it was.
TEST(GifoutTool, BadInputGivesAMessageAndNoOutput)
{
    // The two clips have the same height and differ in width, so comparing the heights alone would
    // not find the mismatch.
    clip small = makeclip(clipkind::square, 32, 20, 2), other = makeclip(clipkind::square, 40, 20, 1);
    scratchdir dir;
    auto at = [&](const std::string &name) { return (dir / name).string(); };
    std::vector<std::string> good = writeframes(dir, small, true);
    ASSERT_TRUE(writepng(at("other.png"), other, 0));
    std::string png = readfile(good[1]);
    // The first half is a correct start of a PNG, while the next file ends after 20 bytes, within
    // the header chunk: 8 of signature, 8 of length and type, and the width.
    ASSERT_TRUE(writefile(at("cut.png"), png.substr(0, png.size() / 2)));
    ASSERT_TRUE(writefile(at("cutheader.png"), png.substr(0, 20)));
    std::string damaged = png;
    // Flips four bits of one byte and leaves the length alone, so the tool must report an invalid
    // PNG here and not a truncated one.
    damaged[damaged.size() / 2] ^= 0x55;
    ASSERT_TRUE(writefile(at("damaged.png"), damaged));
    ASSERT_TRUE(writefile(at("text.png"), "hello, not a picture\n"));
    ASSERT_TRUE(writefile(at("empty.ppm"), ""));
    std::string ppm = pnm(small, 0);
    // The header stays whole and promises 1920 bytes of samples, but 1910 follow.
    ASSERT_TRUE(writefile(at("cut.ppm"), ppm.substr(0, ppm.size() - 10)));
    // There are no samples after this header, yet the message expected is about the size, so the
    // size has to be checked before the pixels are read.
    ASSERT_TRUE(writefile(at("wide.ppm"), "P6\n40000 2\n255\n"));
    ASSERT_TRUE(writefile(at("maxval.ppm"), "P6\n2 2\n70000\n"));
    ASSERT_TRUE(writefile(at("depth.pam"), "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nENDHDR\n"));
    std::filesystem::create_directory(dir / "folder");
    // Opening a pipe that nobody writes to would wait without end, so the tool must look at the
    // kind of file first.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);

    struct badcase {
        std::vector<std::string> args;
        std::string input;       // standard input
        int status;
        std::string message;     // a part of standard error
    };
    const std::string out = at("out.gif");
    // Most rows put a good frame before the bad one, so the failure comes when the tool has
    // already accepted a frame. The rows with \"-\" do the same through the input, where the
    // message must give the frame's number in place of a file name.
    const badcase cases[] = {
        {{good[0], at("missing.png")}, "", 1, "missing.png: cannot open: No such file or directory"},
        {{good[0], at("cut.png")}, "", 1, "cut.png: is a truncated PNG"},
        {{at("cutheader.png")}, "", 1, "cutheader.png: is a truncated PNG"},
        {{good[0], at("damaged.png")}, "", 1, "damaged.png: is not a valid PNG"},
        {{good[0], at("text.png")}, "", 1, "text.png: is not a picture"},
        {{at("empty.ppm")}, "", 1, "empty.ppm: is empty"},
        {{good[0], at("cut.ppm")}, "", 1, "cut.ppm: is truncated"},
        {{at("wide.ppm")}, "", 1, "wide.ppm: is 40000 x 2 pixels: a GIF holds at most 32767 x 32767"},
        {{at("maxval.ppm")}, "", 1, "maxval.ppm: is not a valid PNM"},
        {{at("depth.pam")}, "", 1, "depth.pam: is a PAM of depth 5"},
        {{good[0], at("other.png")}, "", 1, "other.png: is 40 x 20, but the first frame is 32 x 20"},
        {{good[0], at("folder")}, "", 1, "folder: is a folder"},
        {{good[0], at("fifo")}, "", 1, "fifo: is not a regular file"},
        {{"-"}, "", 1, "standard input: holds no frame"},
        {{"-"}, ppm + "P6\n3 3\n", 1, "standard input: frame 2 is not a valid PNM"},
        {{"-"}, ppm + pnm(other, 0), 1, "standard input: frame 2 is 40 x 20, but the first frame is 32 x 20"},
        {{"-"}, ppm + "GIF89a", 1, "standard input: frame 2 is not a picture"},
    };
    for (const badcase &c : cases) {
        // Each case runs with no output file and with an earlier one, since a failed run must
        // neither create the file nor touch the old one.
        for (bool existing : {false, true}) {
            std::filesystem::remove(out);
            if (existing) {
                ASSERT_TRUE(writefile(out, "an earlier file"));
            }
            runoptions opt;
            opt.input = c.input;
            runresult r = rungifout(std::vector<std::string>{"--fps", "25", "-o", out} + c.args, opt);
            std::string what = c.message + (existing ? ", over an earlier file" : "");
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_NE(r.err.find("gifout: "), std::string::npos) << what << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
            // Exactly one line: no second message from further along, and no usage text, which
            // belongs to status 2.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            if (existing) {
                EXPECT_EQ(readfile(out), "an earlier file") << what;
            } else {
                EXPECT_FALSE(std::filesystem::exists(out)) << what;
            }
            size_t files = 0;
            // rfind with position 0 matches at the start of the name alone, so this counts the
            // files beginning with .gifout in the folder of the output.
            for (const auto &e : std::filesystem::directory_iterator(dir.path))
                files += e.path().filename().string().rfind(".gifout", 0) == 0;
            EXPECT_EQ(files, 0u) << what << ": a temporary file left";
        }
    }

    // The command line: status 2 and the usage.
    const std::vector<std::string> usages[] = {
        {good[0]},                                  // no output
        {"-o", out},                                // no frames
        {"-o", out, "--fps", "0", good[0]},
        {"-o", out, "--fps", "101", good[0]},
        {"-o", out, "-Q", "0", good[0]},
        {"-o", out, "--colors", "256", good[0]},
        {"-o", out, "--loops", "-2", good[0]},
        {"-o", out, "--frobnicate", good[0]},
        {"-o", out, good[0], "-"},
    };
    for (const auto &args : usages) {
        std::filesystem::remove(out);
        runresult r = rungifout(args);
        // Status 2 sets a wrong command line apart from bad input, which gives 1. The last
        // argument serves as the label of the failed row.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: gifout"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // A frame named as the output is not overwritten.
    std::string before = readfile(good[0]);
    // The output is the first frame itself. The command line is well formed, so the status is 1
    // and not 2, and the frame must still hold the bytes read before the run.
    runresult r = rungifout({"-o", good[0], good[0], good[1]});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is one of the frames"), std::string::npos) << r.err;
    EXPECT_EQ(readfile(good[0]), before);
}

}  // namespace
