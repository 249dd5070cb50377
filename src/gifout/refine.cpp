// The palette refined by Lloyd's rounds (k-means weighted by pixel counts):
// every point to its nearest mean, every mean to the centre of its points,
// until no point changes its mean or the rounds run out.  A round searches
// once per point, so the rounds are as many as keep the searches within
// the pixels (one round at least): a picture whose colours are as many as
// its pixels gets one, a photo of some ten pixels per point all eight.
#include "quantize.h"

namespace gifoutint {

namespace {

constexpr int mostrounds = 8;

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

void refine(const point *points, long count, size_t pixels, labcolor *palette, int colors, uint8_t *owner, finder *f)
{
    size_t rounds = pixels / size_t(count);
    rounds = rounds < 1 ? 1 : rounds > size_t(mostrounds) ? size_t(mostrounds) : rounds;
    for (size_t round = 0; round < rounds; round++) {
        makefinder(f, palette, colors, size_t(count));
        centre total[256] = {};
        long moved = 0;
        for (long i = 0; i < count; i++) {
            const point &p = points[i];
            int hint = owner[i];  // most often still the nearest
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
}

}  // namespace gifoutint
