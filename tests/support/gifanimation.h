// Animations as a viewer shows them: frames composed one after another by
// the GIF89a rules, as browsers do (the screen starts transparent, a
// transparent pixel leaves what is under it, disposal 2 clears the frame's
// rectangle to transparent, disposal 3 puts back what was there before the
// frame).  The same composition serves the frames a test hands to the
// library and the frames giflib reads back from a stream.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gifdecode.h"

// A pixel as shown: 0 for transparent, else 0xFF000000 | r << 16 | g << 8 | b.
using shownpicture = std::vector<uint32_t>;

inline uint32_t showncolor(const uint8_t *rgb)
{
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// One frame as a stream holds it.
struct rawframe {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;    // rows top to bottom
    std::vector<uint8_t> colors;    // the table it indexes (its own or the global one)
    bool localtable = false;
    bool interlaced = false;
    int disposal = 0;
    int transparent = -1;
    unsigned delay = 0;
    bool hascontrol = false;        // read back: a graphic control block came before it
};

struct shownframe {
    shownpicture picture;
    unsigned delay = 0;
};

// How a decoder departs from a browser's composition: ImageMagick starts
// from an opaque background colour unless the first frame has a
// transparent index, and a frame without a control block keeps the
// disposal of the last one that had a block.
struct composerules {
    bool startopaque = false;
    uint32_t startcolor = 0;
    bool disposalcarriesover = false;
};

inline std::vector<shownframe> composeframes(int width, int height, const std::vector<rawframe> &frames,
                                             const composerules &rules = {})
{
    std::vector<shownframe> shown;
    uint32_t start = rules.startopaque && !(frames.size() && frames[0].transparent >= 0) ? rules.startcolor : 0;
    shownpicture canvas(size_t(width) * size_t(height), start);
    int lastdisposal = 0;
    for (const rawframe &given : frames) {
        rawframe f = given;
        if (rules.disposalcarriesover) {
            if (f.hascontrol)
                lastdisposal = f.disposal;
            else
                f.disposal = lastdisposal;
        }
        shownpicture before = canvas;
        for (int y = 0; y < f.height; y++)
            for (int x = 0; x < f.width; x++) {
                int sx = f.left + x, sy = f.top + y;
                if (sx >= width || sy >= height)
                    continue;   // a decoder clips what lies off the screen
                uint8_t v = f.pixels[size_t(y) * size_t(f.width) + size_t(x)];
                if (int(v) == f.transparent || 3 * size_t(v) + 2 >= f.colors.size())
                    continue;
                canvas[size_t(sy) * size_t(width) + size_t(sx)] = showncolor(&f.colors[3 * size_t(v)]);
            }
        shown.push_back({canvas, f.delay});
        if (f.disposal == 2 || f.disposal == 3)
            for (int y = f.top; y < f.top + f.height && y < height; y++)
                for (int x = f.left; x < f.left + f.width && x < width; x++) {
                    size_t i = size_t(y) * size_t(width) + size_t(x);
                    canvas[i] = f.disposal == 2 ? 0 : before[i];
                }
    }
    return shown;
}

// The same pictures with the same delays, frame for frame.
inline bool sameframes(const std::vector<shownframe> &a, const std::vector<shownframe> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); k++)
        if (a[k].delay != b[k].delay || a[k].picture != b[k].picture)
            return false;
    return true;
}

// Consecutive identical pictures as one, their delays added while the sum
// fits in 16 bits: what a viewer shows over time.
inline std::vector<shownframe> mergeframes(const std::vector<shownframe> &frames)
{
    std::vector<shownframe> merged;
    for (const shownframe &f : frames)
        if (!merged.empty() && merged.back().picture == f.picture && merged.back().delay + f.delay <= 65535)
            merged.back().delay += f.delay;
        else
            merged.push_back(f);
    return merged;
}

struct decodedanimation {
    bool ok = false;
    std::string error;
    std::string signature;          // "GIF87a" or "GIF89a"
    int width = 0, height = 0, background = 0;
    long loops = -1;                // -1: no loop block
    std::vector<rawframe> frames;
    std::vector<shownframe> shown() const { return composeframes(width, height, frames); }
};

// Reads every frame with giflib (DGifSlurp), its control block and the loop
// block; the pixels as the frame holds them, rows top to bottom.
inline decodedanimation decodeanimation(const uint8_t *data, size_t size)
{
    using namespace gifdecodedetail;
    decodedanimation d;
    if (size >= 6)
        d.signature.assign(reinterpret_cast<const char *>(data), 6);
    GifFileType *gif = slurpgif(data, size, d.error);
    if (!gif)
        return d;
    int err = 0;
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.background = gif->SBackGroundColor;
    for (int k = 0; k < gif->ImageCount; k++) {
        const SavedImage &img = gif->SavedImages[k];
        rawframe f;
        f.left = img.ImageDesc.Left;
        f.top = img.ImageDesc.Top;
        f.width = img.ImageDesc.Width;
        f.height = img.ImageDesc.Height;
        f.interlaced = img.ImageDesc.Interlace;
        f.pixels.assign(img.RasterBits, img.RasterBits + size_t(f.width) * size_t(f.height));
        const ColorMapObject *map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
        f.localtable = img.ImageDesc.ColorMap != nullptr;
        if (map)
            for (int i = 0; i < map->ColorCount; i++)
                f.colors.insert(f.colors.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, k, &gcb) == GIF_OK) {
            f.hascontrol = true;
            f.disposal = gcb.DisposalMode;
            f.transparent = gcb.TransparentColor;
            f.delay = unsigned(gcb.DelayTime);
        }
        for (int e = 0; e < img.ExtensionBlockCount; e++) {
            const ExtensionBlock &b = img.ExtensionBlocks[e];
            // giflib keeps the application block's name and its data as
            // two blocks in a row.
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < img.ExtensionBlockCount &&
                img.ExtensionBlocks[e + 1].ByteCount == 3 && img.ExtensionBlocks[e + 1].Bytes[0] == 1)
                d.loops = img.ExtensionBlocks[e + 1].Bytes[1] | img.ExtensionBlocks[e + 1].Bytes[2] << 8;
        }
        d.frames.push_back(std::move(f));
    }
    d.ok = true;
    DGifCloseFile(gif, &err);
    return d;
}

inline decodedanimation decodeanimation(const std::vector<uint8_t> &bytes)
{
    return decodeanimation(bytes.data(), bytes.size());
}
