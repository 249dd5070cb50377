// maketmp's reader of PBM, PGM, PPM and PAM files and its scaling under
// fuzzing: the bytes are the options and the file, read from memory as
// maketmp reads a file.  Whatever the bytes, the run ends with a picture of
// the right records or with one short line of printable text, and takes
// memory in proportion to a row of the picture, never to its height.  A
// message quotes at most 32 bytes of the input, each in at most 4
// characters, and so stays within 256 bytes.
//
// Input: byte 0 the options: bits 0 and 1 the scaling (0 none, 1 -fit,
// 2 and 3 -stretch), bit 2 "-200".  Then the file.
#include "fuzzcheck.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// maketmp itself, its main() under another name.
#define main maketmpmain
#include "maketmp.cpp"
#undef main

// The two-word arithmetic of the sums against the compiler's own 128 bits,
// on operands taken from the input's first 16 bytes: pictures that reach
// the high word are terabytes.
void checkwide(const uint8_t *data, size_t size)
{
    uint64_t a = 0, b = 0;
    for (size_t i = 0; i < 8 && i < size; i++)
        a = a << 8 | data[i];
    for (size_t i = 8; i < 16 && i < size; i++)
        b = b << 8 | data[i];
    using u128 = unsigned __int128;
    auto same = [](wide w, u128 v) { return w.high == uint64_t(v >> 64) && w.low == uint64_t(v); };
    wide p = product(a, b);
    check(same(p, u128(a) * b), "%llx times %llx", (unsigned long long)a, (unsigned long long)b);
    check(same(plus(p, product(b, b)), u128(a) * b + u128(b) * b), "a sum");
    wide small = product(a, b >> 40);  // below 2^88, so that times 30 fits
    check(same(times(small, 30), (u128(a) * (b >> 40)) * 30), "times 30");
    check(notabove(small, p) == (u128(a) * (b >> 40) <= u128(a) * b), "a comparison");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    checkwide(data, size);
    sizing how = (data[0] & 3) == 0 ? sizing::none : (data[0] & 3) == 1 ? sizing::fit : sizing::stretch;
    bool records200 = data[0] & 4;
    std::vector<uint8_t> file(data + 1, data + size);
    pnmimage img;
    img.in = fmemopen(file.empty() ? nullptr : file.data(), file.size(), "rb");
    if (!img.in)
        return 0;
    std::vector<uint8_t> tmp;
    std::string problem = readheader(img);
    if (problem.empty())
        problem = convert(img, how, records200, tmp);
    fclose(img.in);

    if (!problem.empty()) {
        check(problem.size() <= 256, "a message of %zu bytes", problem.size());
        for (char c : problem)
            check(c >= 0x20 && c < 0x7F, "a message with byte 0x%02x: %s", unsigned(uint8_t(c)), problem.c_str());
        return 0;
    }
    size_t records = records200 ? 200 : 400;
    check(tmp.size() == records * 482, "%zu bytes of records, not %zu", tmp.size(), records * 482);
    for (size_t k = 0; k < records; k++)
        check(tmp[482 * k] == (k & 0xFF) && tmp[482 * k + 1] == k >> 8, "record %zu is numbered otherwise", k);
    return 0;
}
