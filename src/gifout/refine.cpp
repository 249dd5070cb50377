// The palette refined by Lloyd's rounds (k-means weighted by pixel counts):
// every point to its nearest mean, every mean to the centre of its points,
// until no point changes its mean or the rounds run out.
#include <string.h>

#include "quantize.h"

namespace gifoutint {

namespace {

constexpr int refinerounds = 8;

struct centre {
    uint64_t w;
    int64_t l, a, b;
};

int32_t mean(int64_t sum, uint64_t w)
{
    int64_t half = int64_t(w / 2);
    return int32_t(sum >= 0 ? (sum + half) / int64_t(w) : -((-sum + half) / int64_t(w)));
}

}  // namespace

void refine(const point *points, long count, labcolor *palette, int colors, uint8_t *owner, finder *f)
{
    memset(owner, 255, size_t(count));
    for (int round = 0; round < refinerounds; round++) {
        makefinder(f, palette, colors);
        centre total[256] = {};
        long moved = 0;
        int hint = 0;
        for (long i = 0; i < count; i++) {
            const point &p = points[i];
            uint8_t k = uint8_t(nearest(f, p.c, hint));
            moved += k != owner[i];
            owner[i] = k;
            centre &t = total[k];
            t.w += p.weight;
            t.l += int64_t(p.weight) * p.c.l;
            t.a += int64_t(p.weight) * p.c.a;
            t.b += int64_t(p.weight) * p.c.b;
        }
        if (!moved)
            return;
        for (int k = 0; k < colors; k++)
            if (total[k].w > 0)
                palette[k] = {mean(total[k].l, total[k].w), mean(total[k].a, total[k].w), mean(total[k].b, total[k].w)};
    }
    makefinder(f, palette, colors);
}

}  // namespace gifoutint
