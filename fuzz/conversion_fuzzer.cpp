// The whole conversion under fuzzing: the bytes are the options and the .tmp
// file.  Both passes run over an in-memory file, the colours are reduced and
// the GIF is written into memory, as the driver does it, with no preview.
// The GIF must decode (giflib) to what a user relies on, worked out here from
// the file alone: a kept colour shows exactly, a dropped colour shows its
// nearest kept colour by 3 dR^2 + 4 dG^2 + 2 dB^2 (the lowest colour value on
// a tie), the kept colours are the most used (the lowest colour values go
// first among equal counts), and there are at most 256 palette entries, every
// one used by the picture a colour of it.
//
// Input: byte 0 the options: bit 0 "-2", bit 1 "-R", bit 2 tiled.  Then the
// .tmp file itself; or, tiled, a 3-byte length and a pattern repeated to that
// length, so that files far past 400 records come within reach of the fuzzer.
#include "fuzzcheck.h"
#include "gifdecode.h"
#include "gifout.h"
#include "kovrant.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The GIF as the program writes it, through encodegif into a stream in memory.
std::string writegiftomemory()
{
    char *bytes = nullptr;
    size_t size = 0;
    outfile = open_memstream(&bytes, &size);
    check(outfile, "open_memstream");
    check(encodegif() == gifok, "encodegif failed");
    check(fclose(outfile) == 0, "fclose of the memory stream");
    outfile = nullptr;
    std::string gif(bytes, size);
    free(bytes);
    return gif;
}

// The file as the format defines its reading: four reads a record, each
// keeping what it gets at the start of its field and the rest of the field as
// it was; the used records in turn are the rows.
struct picture {
    std::vector<uint16_t> rows = std::vector<uint16_t>(64000);   // row by row, after any pair swap
    std::array<uint16_t, 4096> counts{};
};

picture readpicture(const std::string &file, bool allrecords, bool swapped)
{
    picture p;
    uint8_t record[482] = {};
    size_t pos = 0;
    int y = 0;
    for (int k = 0; k < (allrecords ? 200 : 400); k++) {
        for (auto [offset, length] : {std::pair<size_t, size_t>{0, 2}, {2, 160}, {162, 160}, {322, 160}}) {
            size_t got = std::min(length, file.size() - pos);
            memcpy(record + offset, file.data() + pos, got);
            pos += got;
        }
        if (!allrecords && k % 2)
            continue;
        for (int x = 0; x < 320; x++) {
            int shift = x % 2 ? 0 : 4, i = x / 2;
            auto nibble = [&](int plane) { return record[2 + 160 * plane + i] >> shift & 15; };
            uint16_t c = uint16_t(nibble(0) << 8 | nibble(1) << 4 | nibble(2));
            p.counts[c]++;
            p.rows[size_t(320 * y + (swapped ? x ^ 1 : x))] = c;
        }
        y++;
    }
    return p;
}

unsigned distance(int a, int b)
{
    int dr = (a >> 8) - (b >> 8), dg = (a >> 4 & 15) - (b >> 4 & 15), db = (a & 15) - (b & 15);
    return unsigned(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

// Everything a run leaves behind that the next one must not see: the record
// buffers (one record of zeros read, as at program start), the tables and
// the settings.
void resetrun(bool allrecords, bool swapped)
{
    static uint8_t zeros[482];
    infile = fmemopen(zeros, sizeof zeros, "rb");
    check(infile, "fmemopen");
    readrecord();
    fclose(infile);
    infile = nullptr;
    memset(palette, 0, sizeof palette);
    memset(framebuf, 0, sizeof framebuf);
    memset(colorused, 0, sizeof colorused);
    numcolors = 0;
    previewon = 0;
    numrecords = allrecords ? 200 : 400;
    everyother = allrecords ? 0 : 1;
    swappairs = swapped;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Pass I prints a progress line for every used record.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t options = size ? data[0] : 0;
    bool allrecords = options & 1, swapped = options & 2;
    std::string file;
    if (options & 4) {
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

    resetrun(allrecords, swapped);
    infile = fmemopen(file.data(), file.size(), "rb");
    check(infile, "fmemopen of %zu bytes", file.size());
    startcensus();
    check(passone() == passok, "pass I failed");
    std::array<uint16_t, 4096> census;
    std::copy(colorcount, colorcount + 4096, census.begin());
    countdistinct();
    if (numcolors > maxpalette)
        dropleastused(numcolors - maxpalette);
    check(fseek(infile, 0, SEEK_SET) == 0, "rewind");
    clearerr(infile);
    buildpalette();
    if (numcolors > maxpalette)
        mapdropped();
    check(passtwo() == passok, "pass II failed on an unchanged file");
    fclose(infile);
    infile = nullptr;
    std::string gif = writegiftomemory();

    picture want = readpicture(file, allrecords, swapped);
    check(census == want.counts, "the census differs from the file's colours");
    std::vector<uint32_t> present;   // count << 12 | colour
    for (uint32_t c = 0; c < 4096; c++)
        if (want.counts[c])
            present.push_back(uint32_t(want.counts[c]) << 12 | c);
    check(numcolors == present.size(), "%u colours counted, %zu present", numcolors, present.size());
    // The least used go first, among equal counts the lowest colour values.
    std::sort(present.begin(), present.end());
    size_t dropped = present.size() > 256 ? present.size() - 256 : 0;
    std::vector<int> kept;
    std::array<bool, 4096> iskept{};
    for (size_t i = dropped; i < present.size(); i++) {
        kept.push_back(int(present[i] & 0xFFF));
        iskept[present[i] & 0xFFF] = true;
    }
    std::sort(kept.begin(), kept.end());

    decodedgif d = decodegif(gif);
    check(d.ok, "giflib: %s", d.error.c_str());
    check(d.width == 320 && d.height == 200 && d.pixels.size() == 64000, "size %dx%d", d.width, d.height);
    check(d.colors.size() == 768, "%zu colour table bytes", d.colors.size());
    for (size_t i = 0; i < 256; i++) {
        int c = i < kept.size() ? kept[i] : 0;
        check(d.colors[3 * i] == (c >> 8) * 17 && d.colors[3 * i + 1] == (c >> 4 & 15) * 17 &&
                  d.colors[3 * i + 2] == (c & 15) * 17,
              "palette entry %zu is not %03x", i, c);
    }

    std::array<int, 4096> nearest;
    nearest.fill(-1);
    for (size_t p = 0; p < 64000; p++) {
        int c = want.rows[p];
        size_t index = d.pixels[p];
        check(index < kept.size(), "pixel %zu shows entry %zu of %zu", p, index, kept.size());
        int shown = kept[index];
        if (iskept[size_t(c)]) {
            check(shown == c, "pixel %zu: kept colour %03x shows as %03x", p, c, shown);
            continue;
        }
        if (nearest[size_t(c)] < 0) {
            unsigned best = ~0u;
            for (int k : kept)
                if (distance(k, c) < best) {
                    best = distance(k, c);
                    nearest[size_t(c)] = k;
                }
        }
        check(shown == nearest[size_t(c)], "pixel %zu: dropped colour %03x shows as %03x, not %03x", p, c,
              shown, nearest[size_t(c)]);
    }
    return 0;
}
