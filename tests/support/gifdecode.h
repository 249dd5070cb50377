// Decodes a GIF with giflib, an independent decoder, for tests that check
// what the program or the library wrote.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct decodedgif {
    bool ok = false;
    std::string error;   // empty when giflib read it all
    int width = 0, height = 0, colorres = 0;
    bool interlaced = false;
    std::vector<uint8_t> colors;   // global colour table, 3 bytes an entry
    std::vector<uint8_t> pixels;   // the one image as stored, row by row
};

namespace gifdecodedetail {
struct memreader {
    const uint8_t *data;
    size_t size, pos;
};
inline int readmem(GifFileType *gif, GifByteType *buf, int len)
{
    auto *m = static_cast<memreader *>(gif->UserData);
    size_t n = std::min(size_t(len), m->size - m->pos);
    memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return int(n);
}
inline std::string giferror(int code)
{
    const char *text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}
// The whole stream read by giflib (DGifSlurp), or null and why; the caller
// closes it with DGifCloseFile.
inline GifFileType *slurpgif(const uint8_t *data, size_t size, std::string &error)
{
    memreader m{data, size, 0};
    int err = 0;
    GifFileType *gif = DGifOpen(&m, readmem, &err);
    if (!gif) {
        error = "DGifOpen: " + giferror(err);
        return nullptr;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        error = "DGifSlurp: " + giferror(gif->Error);
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    return gif;
}
}  // namespace gifdecodedetail

inline decodedgif decodegif(const uint8_t *data, size_t size)
{
    using namespace gifdecodedetail;
    decodedgif d;
    GifFileType *gif = slurpgif(data, size, d.error);
    if (!gif)
        return d;
    int err = 0;
    if (gif->ImageCount != 1) {
        d.error = "image count " + std::to_string(gif->ImageCount);
    } else {
        d.width = gif->SWidth;
        d.height = gif->SHeight;
        d.colorres = gif->SColorResolution;
        if (gif->SColorMap)
            for (int i = 0; i < gif->SColorMap->ColorCount; i++) {
                const GifColorType &c = gif->SColorMap->Colors[i];
                d.colors.insert(d.colors.end(), {c.Red, c.Green, c.Blue});
            }
        const SavedImage &img = gif->SavedImages[0];
        d.interlaced = img.ImageDesc.Interlace;
        size_t n = size_t(img.ImageDesc.Width) * size_t(img.ImageDesc.Height);
        d.pixels.assign(img.RasterBits, img.RasterBits + n);
        d.ok = true;
    }
    DGifCloseFile(gif, &err);
    return d;
}

inline decodedgif decodegif(const std::string &bytes)
{
    return decodegif(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

inline decodedgif decodegif(const std::vector<uint8_t> &bytes)
{
    return decodegif(bytes.data(), bytes.size());
}
