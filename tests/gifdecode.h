// Decodes a GIF with giflib, an independent decoder, for tests that check
// what the program or the library wrote.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct decodedgif {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::vector<uint8_t> colors;   // global colour table, 3 bytes an entry
    std::vector<uint8_t> pixels;   // the first image, row by row
};

namespace gifdecodedetail {
struct memreader {
    const std::string *data;
    size_t pos;
};
inline int readmem(GifFileType *gif, GifByteType *buf, int len)
{
    auto *m = static_cast<memreader *>(gif->UserData);
    size_t n = std::min(size_t(len), m->data->size() - m->pos);
    memcpy(buf, m->data->data() + m->pos, n);
    m->pos += n;
    return int(n);
}
}  // namespace gifdecodedetail

inline decodedgif decodegif(const std::string &bytes)
{
    decodedgif d;
    gifdecodedetail::memreader m{&bytes, 0};
    int err = 0;
    GifFileType *gif = DGifOpen(&m, gifdecodedetail::readmem, &err);
    if (!gif) {
        d.error = GifErrorString(err);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        d.error = gif->Error ? GifErrorString(gif->Error) : "no image";
        DGifCloseFile(gif, &err);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    if (gif->SColorMap)
        for (int i = 0; i < gif->SColorMap->ColorCount; i++) {
            const GifColorType &c = gif->SColorMap->Colors[i];
            d.colors.insert(d.colors.end(), {c.Red, c.Green, c.Blue});
        }
    const SavedImage &img = gif->SavedImages[0];
    size_t n = size_t(img.ImageDesc.Width) * size_t(img.ImageDesc.Height);
    d.pixels.assign(img.RasterBits, img.RasterBits + n);
    d.ok = true;
    DGifCloseFile(gif, &err);
    return d;
}
