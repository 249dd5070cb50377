// Builds .tmp records in memory from 12-bit colours, the way the format packs
// them, for tests that need input files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using tmpline = std::array<uint16_t, 320>;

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

inline tmpline flatline(uint16_t color)
{
    tmpline l;
    l.fill(color);
    return l;
}
