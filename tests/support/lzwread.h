// An LZW reader of GIF image data sections of our own, independent of
// giflib and of the encoder: the code-size byte, the sub-blocks and the codes,
// read the way a GIF decoder reads them.  It reports every code with its width
// and position, the sub-block sizes and what follows the end code, and takes
// the code size 9 that GIF viewers refuse.  The gifout tests and the gifout
// fuzzer read their streams back with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the LZW reader found in one image data section.
struct codeinfo {
    int code;
    int width;
    long bitpos;   // of its first bit in the concatenated data bytes
};
struct sectioninfo {
    std::string error;             // empty when the section is well formed
    int codesize = 0;
    std::vector<int> blocksizes;   // data sub-blocks, the zero-length block not counted
    std::vector<codeinfo> codes;   // clear and end codes included
    std::vector<int16_t> pixels;
    bool sawend = false;           // false: the data ran out right after the last pixel
    size_t length = 0;             // bytes of the section, zero-length block included
    int lastcodeshort = 0;         // bits the last code read lacked at the end of the data
    long bitsafterend = 0;         // bits of the data after the end code
    bool nonzeroafterend = false;  // and whether any of them is set
};

// Reads a section the way a GIF decoder does: one entry added after every
// code but the first after a clear, the width grows once the next free code
// reaches 2^width (below 12 bits), and the last code may run short of bits.
inline sectioninfo readsection(const uint8_t *data, size_t size)
{
    sectioninfo s;
    if (size < 1) {
        s.error = "no code-size byte";
        return s;
    }
    s.codesize = data[0];
    size_t at = 1;
    std::vector<uint8_t> stream;
    for (;;) {
        if (at >= size) {
            s.error = "no zero-length block";
            return s;
        }
        int n = data[at++];
        if (n == 0)
            break;
        if (at + n > size) {
            s.error = "sub-block runs past the end";
            return s;
        }
        s.blocksizes.push_back(n);
        stream.insert(stream.end(), data + at, data + at + n);
        at += n;
    }
    s.length = at;
    int initbits = s.codesize;
    if (initbits < 2 || initbits > 9) {
        s.error = "code size out of range";
        return s;
    }
    const int clear = 1 << initbits, end = clear + 1;
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> suffix(4096), first(4096);
    for (int i = 0; i < clear; i++) {
        suffix[i] = uint8_t(i);
        first[i] = uint8_t(i);
    }
    int width = initbits + 1, next = clear + 2, prev = -1;
    long bitpos = 0, totalbits = long(stream.size()) * 8;
    std::vector<uint8_t> string;
    auto emitstring = [&](int code) {
        string.clear();
        for (int c = code; c >= 0; c = prefix[c])
            string.push_back(suffix[c]);
        for (auto it = string.rbegin(); it != string.rend(); ++it)
            s.pixels.push_back(*it);
    };
    bool firstcode = true;
    for (;;) {
        if (bitpos >= totalbits)
            break;   // out of data: only right after the last pixel is that fine
        int code = 0;
        for (int k = 0; k < width && bitpos + k < totalbits; k++)
            code |= ((stream[(bitpos + k) >> 3] >> ((bitpos + k) & 7)) & 1) << k;
        if (bitpos + width > totalbits)
            s.lastcodeshort = int(bitpos + width - totalbits);
        s.codes.push_back({code, width, bitpos});
        bitpos += width;
        if (firstcode && code != clear) {
            s.error = "the stream does not begin with a clear code";
            return s;
        }
        firstcode = false;
        if (code == clear) {
            width = initbits + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) {
            s.sawend = true;
            break;
        }
        if (prev == -1) {
            if (code >= clear) {
                s.error = "first code after a clear is not a pixel";
                return s;
            }
            emitstring(code);
            prev = code;
            continue;
        }
        if (code > next) {
            s.error = "code " + std::to_string(code) + " beyond the table (" + std::to_string(next) + ")";
            return s;
        }
        uint8_t head = code < next ? first[code] : first[prev];
        if (next < 4096) {
            prefix[next] = prev;
            suffix[next] = head;
            first[next] = first[prev];
            next++;
        }
        emitstring(code);
        if (next == (1 << width) && width < 12)
            width++;
        prev = code;
    }
    // No whole byte may follow the one that holds the end code.
    if (s.sawend) {
        long lastbit = s.codes.back().bitpos + s.codes.back().width - 1;
        if (long(stream.size()) - 1 > lastbit / 8)
            s.error = "whole bytes after the end code";
        for (long b = lastbit + 1; b < totalbits; b++) {
            s.bitsafterend++;
            if ((stream[size_t(b >> 3)] >> (b & 7)) & 1)
                s.nonzeroafterend = true;
        }
    }
    return s;
}

inline sectioninfo readsection(const std::vector<uint8_t> &b) { return readsection(b.data(), b.size()); }

// The picture rows in the order an interlaced GIF stores them.
inline std::vector<int> interlacedrows(int height)
{
    std::vector<int> rows;
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (int y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

