// The whole conversion under fuzzing: the bytes are the options and the .tmp
// file.  Both passes run over an in-memory file, the colours are reduced and
// the GIF is written into memory, as the driver does it, with no preview.
// The GIF must decode (giflib) to what a user relies on, worked out from the
// file alone by the tests' models (readtmp, plainreduce): the census pass I
// takes, and a palette of the kept colours in increasing order, black after
// them, with every pixel at its kept colour's entry or, dropped, at its
// nearest kept colour's by 3 dR^2 + 4 dG^2 + 2 dB^2 (the lowest colour value
// on a tie); the kept colours are the most used, the lowest colour values
// going first among equal counts.
//
// Input: byte 0 the options: bit 0 "-2", bit 1 "-R", bit 2 tiled.  Then the
// .tmp file itself; or, tiled, a 3-byte length and a pattern repeated to that
// length, so that files far past 400 records come within reach of the fuzzer.
#include "fuzzcheck.h"
#include "gifdecode.h"
#include "gifencode.h"
#include "gifout.h"
#include "passes.h"
#include "plainreduce.h"
#include "tmprecords.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Pass I prints a progress line for every used record.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t flags = size ? data[0] : 0;
    bool allrecords = flags & 1, swapped = flags & 2;
    std::string file;
    if (flags & 4) {
        size_t length = 0;
        for (size_t i = 1; i < 4 && i < size; i++)
            length |= size_t(data[i]) << (8 * (i - 1));
        length %= (size_t(1) << 20) + 1;
        if (size > 4) {
            file.reserve(length);
            while (file.size() < length)
                file.append(reinterpret_cast<const char *>(data + 4),
                            std::min(size - 4, length - file.size()));
        } else {
            file.assign(length, '\0');
        }
    } else if (size > 1) {
        file.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    }

    options opt{.allrecords = allrecords, .swappairs = swapped};
    tmpinput input;
    input.file = fmemopen(file.data(), file.size(), "rb");
    check(input.file, "fmemopen of %zu bytes", file.size());
    census counted{};
    check(passone(input, opt, counted) == passok, "pass I failed");
    colormap map;
    reducecolors(counted, map);
    check(fseek(input.file, 0, SEEK_SET) == 0, "rewind");
    clearerr(input.file);
    picture pic;
    preview view{.on = false};
    check(passtwo(input, opt, map, pic, view) == passok, "pass II failed on an unchanged file");
    fclose(input.file);
    std::vector<uint8_t> bytes;
    check(encodegif(pic, map, bytes) == gifok, "encodegif failed");
    std::string gif(bytes.begin(), bytes.end());

    tmppicture want = readtmp(file, {.allrecords = allrecords, .swapped = swapped});
    check(counted == want.counts, "the census differs from the file's colours");
    reduction plain = plainreduce(want.counts);
    check(map.numcolors == plain.distinct, "%u colours counted, %u present", map.numcolors, plain.distinct);

    decodedgif d = decodegif(gif);
    check(d.ok, "giflib: %s", d.error.c_str());
    check(d.width == 320 && d.height == 200 && d.pixels.size() == 64000, "size %dx%d", d.width, d.height);
    check(d.colors.size() == 768, "%zu colour table bytes", d.colors.size());
    for (size_t i = 0; i < 256; i++) {
        const uint8_t *shown = &d.colors[3 * i], *kept = &plain.colors[3 * i];
        check(shown[0] == kept[0] * 17 && shown[1] == kept[1] * 17 && shown[2] == kept[2] * 17,
              "palette entry %zu is %02x%02x%02x, not %x%x%x", i, shown[0], shown[1], shown[2], kept[0], kept[1],
              kept[2]);
    }
    for (size_t p = 0; p < 64000; p++) {
        uint16_t c = want.colors[p];
        check(d.pixels[p] == plain.map[c], "pixel %zu: colour %03x (%s) shows entry %u, not %u", p, c,
              plain.kept[c] ? "kept" : "dropped", d.pixels[p], plain.map[c]);
    }
    return 0;
}
