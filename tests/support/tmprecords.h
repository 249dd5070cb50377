// The .tmp format for tests, fuzzers and benchmarks: records built in memory
// from 12-bit colours, the way the format packs them, and a whole file read
// the way the program reads it, worked out from its bytes alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using tmpline = std::array<uint16_t, 320>;
using census = std::array<uint16_t, 4096>;   // pixels of each 12-bit colour

inline std::string tmprecord(uint16_t number, const tmpline &colors)
{
    std::string rec(482, '\0');
    rec[0] = char(number & 0xFF);
    rec[1] = char(number >> 8);
    for (int i = 0; i < 160; i++) {
        uint16_t l = colors[2 * i], r = colors[2 * i + 1];
        rec[2 + i] = char((l >> 8 & 0xF) << 4 | (r >> 8 & 0xF));
        rec[162 + i] = char((l >> 4 & 0xF) << 4 | (r >> 4 & 0xF));
        rec[322 + i] = char((l & 0xF) << 4 | (r & 0xF));
    }
    return rec;
}

// A file of `records` records numbered 0, 1, 2, ...: pixel x of record k
// has the colour color(k, x).
template <class Color>
std::string tmpfilewith(int records, Color color)
{
    std::string s;
    for (int k = 0; k < records; k++) {
        tmpline l;
        for (int x = 0; x < 320; x++)
            l[size_t(x)] = uint16_t(color(k, x));
        s += tmprecord(uint16_t(k), l);
    }
    return s;
}

inline tmpline flatline(uint16_t color)
{
    tmpline l;
    l.fill(color);
    return l;
}

// How a run is told to read its file: -2 takes all of the first 200 records
// (every other of the first 400 otherwise), -R swaps the pixels of each pair.
struct tmpoptions {
    bool allrecords = false;
    bool swapped = false;
};

// What the program reads from a file: the colours of its 200 rows and their
// census, the colours pass I counts.
struct tmppicture {
    std::vector<uint16_t> colors = std::vector<uint16_t>(64000);   // row by row, after any pair swap
    census counts{};
};

// Four reads a record, of the line number and the three planes; each read
// keeps what it gets at the start of its field and the rest of the field as
// it was, so a file that ends early repeats what it read last.  The used
// records in turn are the rows; a plane byte holds the left pixel of a pair
// in its high nibble.
inline tmppicture readtmp(const std::string &file, tmpoptions options = {})
{
    tmppicture p;
    uint8_t record[482] = {};
    size_t pos = 0;
    size_t y = 0;
    for (int k = 0; k < (options.allrecords ? 200 : 400); k++) {
        for (auto [offset, length] : {std::pair<size_t, size_t>{0, 2}, {2, 160}, {162, 160}, {322, 160}}) {
            size_t got = std::min(length, file.size() - pos);
            memcpy(record + offset, file.data() + pos, got);
            pos += got;
        }
        if (!options.allrecords && k % 2)
            continue;
        for (size_t x = 0; x < 320; x++) {
            int shift = x % 2 ? 0 : 4;
            auto nibble = [&](int plane) { return record[2 + 160 * plane + x / 2] >> shift & 15; };
            uint16_t c = uint16_t(nibble(0) << 8 | nibble(1) << 4 | nibble(2));
            p.counts[c]++;
            p.colors[320 * y + (options.swapped ? x ^ 1 : x)] = c;
        }
        y++;
    }
    return p;
}
