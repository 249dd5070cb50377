// Plain reference encoders for the gifout tests, written for clarity, not
// speed: LZW over a dictionary given as a type, and the GIF code packer.
// The library must give the same bytes as these for every picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

using bytes = std::vector<uint8_t>;

struct lzwcode {
    int code;
    int width;
};

// The LZW codes of the pixels, from the clear code to the end code: codes
// from initbits + 1 bits up to 12, the width growing right after code
// 2^width is assigned; once 4095 is assigned, the next new string's code
// goes out in 12 bits and a clear code follows at once.  A pixel keeps its
// low bitsperpixel bits.  Dict has reset(), find(prefix, pixel) (the code or
// -1) and add(prefix, pixel, code), add called right after the find that
// failed.
template <class Dict>
std::vector<lzwcode> lzwcodes(int bitsperpixel, const std::vector<int16_t> &pixels, Dict &dict)
{
    const int initbits = bitsperpixel < 2 ? 2 : bitsperpixel;
    const int mask = (1 << bitsperpixel) - 1;
    const int clear = 1 << initbits;
    int width = initbits + 1, next = clear + 2;
    std::vector<lzwcode> codes{{clear, width}};
    dict.reset();
    if (!pixels.empty()) {
        int cur = pixels[0] & mask;
        for (size_t i = 1; i < pixels.size(); i++) {
            int p = pixels[i] & mask;
            int c = dict.find(cur, p);
            if (c >= 0) {
                cur = c;
                continue;
            }
            codes.push_back({cur, width});
            int a = next;
            if (a <= 4095) {
                dict.add(cur, p, a);
                next++;
            }
            if (a == 1 << width) {
                if (width < 12) {
                    width++;
                } else {
                    codes.push_back({clear, 12});
                    dict.reset();
                    width = initbits + 1;
                    next = clear + 2;
                }
            }
            cur = p;
        }
        codes.push_back({cur, width});
    }
    codes.push_back({clear + 1, width});
    return codes;
}

// The ideal dictionary: every string, keyed by (prefix, pixel).
struct idealdict {
    std::unordered_map<uint32_t, int> strings;
    void reset() { strings.clear(); }
    int find(int prefix, int p) const
    {
        auto it = strings.find(uint32_t(prefix) << 8 | uint32_t(p));
        return it == strings.end() ? -1 : it->second;
    }
    void add(int prefix, int p, int code) { strings[uint32_t(prefix) << 8 | uint32_t(p)] = code; }
};

// The table the encoder's bytes have always come from: 5003 entries, open
// addressing, first probe ((pixel << 5) ^ prefix) mod 5003, then steps of
// 1, 3, 5, ...  A lookup that saw neither its string nor an empty entry in
// its first 2502 positions is noted in metcorner (pictures of natural
// content never get there).
struct oldtable {
    static constexpr int size = 5003;
    int prefix[size], code[size], suffix[size];
    int slot = -1;
    bool metcorner = false;
    void reset()
    {
        for (int &c : code)
            c = 0;
    }
    int find(int pre, int p)
    {
        int h = ((p << 5) ^ pre) % size, step = 1;
        for (int moves = 0; moves < 2502; moves++) {
            if (code[h] == 0) {
                slot = h;
                return -1;
            }
            if (prefix[h] == pre && suffix[h] == p)
                return code[h];
            h += step;
            step += 2;
            if (h >= size)
                h -= size;
        }
        metcorner = true;
        slot = -1;
        return -1;
    }
    void add(int pre, int p, int c)
    {
        if (slot < 0)
            return;
        prefix[slot] = pre;
        suffix[slot] = p;
        code[slot] = c;
    }
};

// What the packer did at the end: the code bits pending when the end code
// was in, counted from the start of the last sub-block.
struct packinfo {
    uint32_t closebits = 0;
};

// The image data section of the codes: code-size byte, sub-blocks, zero-length
// block.  Codes go in least significant bit first; before each code, when 254
// or more whole bytes are pending they go out as one sub-block and the partly
// filled byte stays.  At the end the pending bytes go out, as 255 + 1 when
// they are 256.
inline bytes packsection(int codesize, const std::vector<lzwcode> &codes, packinfo *info = nullptr)
{
    bytes out{uint8_t(codesize)};
    bytes pending(300, 0);
    uint32_t bits = 0;
    for (const lzwcode &c : codes) {
        if (bits >= 2032) {
            uint32_t n = bits / 8;
            out.push_back(uint8_t(n));
            out.insert(out.end(), pending.begin(), pending.begin() + n);
            uint8_t carried = pending[n];
            std::fill(pending.begin(), pending.end(), 0);
            pending[0] = carried;
            bits %= 8;
        }
        for (int k = 0; k < c.width; k++, bits++)
            if (c.code >> k & 1)
                pending[bits / 8] |= uint8_t(1 << (bits % 8));
    }
    if (info)
        info->closebits = bits;
    uint32_t n = (bits + 7) / 8;
    if (n <= 255) {
        out.push_back(uint8_t(n));
        out.insert(out.end(), pending.begin(), pending.begin() + n);
    } else {
        out.push_back(255);
        out.insert(out.end(), pending.begin(), pending.begin() + 255);
        out.push_back(1);
        out.push_back(pending[255]);
    }
    out.push_back(0);
    return out;
}

inline bytes idealsection(int bitsperpixel, const std::vector<int16_t> &pixels, packinfo *info = nullptr)
{
    idealdict d;
    return packsection(bitsperpixel < 2 ? 2 : bitsperpixel, lzwcodes(bitsperpixel, pixels, d), info);
}
