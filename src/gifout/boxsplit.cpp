// The points cut into boxes in the manner of Wu's variance split: always
// the box of largest squared error, at the cut along its widest axis that
// lowers the error most.  Sums and errors are integers: weights below 2^30
// and coordinates below 2^13 keep every sum within 64 bits.
#include <string.h>

#include "quantize.h"

namespace gifoutint {

namespace {

// A run of points' weight, coordinate sums and squared-coordinate sums.
struct moments {
    uint64_t w;
    int64_t s[3];
    uint64_t squares[3];
};

int32_t coordinate(const labcolor &c, int axis)
{
    return axis == 0 ? c.l : axis == 1 ? c.a : c.b;
}

void addpoint(moments &m, const point &p)
{
    m.w += p.weight;
    for (int k = 0; k < 3; k++) {
        int64_t v = coordinate(p.c, k);
        m.s[k] += int64_t(p.weight) * v;
        m.squares[k] += uint64_t(p.weight) * uint64_t(v * v);
    }
}

// sum^2 / w, rounded down: with sum = q w + r it is q^2 w + 2 q r + r^2 / w,
// each term within 64 bits.  The last, below w, is left out where many
// cuts are compared, which it hardly tells apart.
uint64_t spread(int64_t sum, uint64_t w)
{
    if (!w)
        return 0;
    uint64_t magnitude = uint64_t(sum < 0 ? -sum : sum), q = magnitude / w, r = magnitude % w;
    return q * q * w + 2 * q * r + r * r / w;
}

uint64_t roughspread(int64_t sum, uint64_t w)
{
    uint64_t magnitude = uint64_t(sum < 0 ? -sum : sum);
    if ((magnitude | w) < (uint64_t(1) << 32)) {  // a division in 32 bits, quicker on most processors
        uint32_t q = uint32_t(magnitude) / uint32_t(w), r = uint32_t(magnitude) % uint32_t(w);
        return uint64_t(q) * q * w + 2 * uint64_t(q) * r;
    }
    uint64_t q = magnitude / w, r = magnitude % w;
    return q * q * w + 2 * q * r;
}

uint64_t spread(const moments &m)
{
    return spread(m.s[0], m.w) + spread(m.s[1], m.w) + spread(m.s[2], m.w);
}

struct box {
    long first, last;  // points first .. last - 1
    uint64_t error;
    moments total;
};

void measurebox(box &b, const point *points)
{
    b.total = {};
    for (long i = b.first; i < b.last; i++)
        addpoint(b.total, points[i]);
    uint64_t squares = b.total.squares[0] + b.total.squares[1] + b.total.squares[2];
    b.error = b.last - b.first > 1 ? squares - spread(b.total) : 0;
}

// Sorts points[0 .. count - 1] by one coordinate, stably: an insertion sort
// for a few, otherwise two passes of a radix sort over the coordinate's 16
// bits (offset to be positive) through spare.
void sortpoints(point *points, point *spare, long count, int axis)
{
    if (count <= 32) {
        for (long k = 1; k < count; k++) {
            point p = points[k];
            int32_t key = coordinate(p.c, axis);
            long j = k;
            for (; j > 0 && coordinate(points[j - 1].c, axis) > key; j--)
                points[j] = points[j - 1];
            points[j] = p;
        }
        return;
    }
    for (int pass = 0; pass < 2; pass++) {
        long counts[257] = {};
        int shift = pass * 8;
        for (long i = 0; i < count; i++)
            counts[((uint32_t(coordinate(points[i].c, axis) + 32768) >> shift) & 255) + 1]++;
        for (int k = 0; k < 256; k++)
            counts[k + 1] += counts[k];
        for (long i = 0; i < count; i++)
            spare[counts[(uint32_t(coordinate(points[i].c, axis) + 32768) >> shift) & 255]++] = points[i];
        memcpy(points, spare, size_t(count) * sizeof(point));
    }
}

// A box of many points is cut at one of about this many places, evenly
// spread over its points: the error of the cut hardly depends on finer
// places, and the search stays linear in the points.
constexpr long mostcuts = 1024;

// Sorts the box's points along its widest axis and cuts it where the two
// halves' errors add up to the least.
void splitbox(box &whole, box &second, point *points, point *spare)
{
    const moments &t = whole.total;
    int axis = 0;
    uint64_t widest = 0;
    for (int k = 0; k < 3; k++) {
        uint64_t variance = t.squares[k] - spread(t.s[k], t.w);
        if (k == 0 || variance > widest)
            widest = variance, axis = k;
    }
    long n = whole.last - whole.first;
    sortpoints(points + whole.first, spare, n, axis);
    long step = n / mostcuts + 1;
    moments left = {};
    long cut = whole.first + 1;
    uint64_t best = 0;
    for (long i = whole.first; i < whole.last - 1; i++) {
        addpoint(left, points[i]);
        if ((i - whole.first) % step != step - 1 && i != whole.last - 2)
            continue;
        uint64_t rightw = t.w - left.w, kept = 0;  // the larger, the less error is left
        for (int k = 0; k < 3; k++)
            kept += roughspread(left.s[k], left.w) + roughspread(t.s[k] - left.s[k], rightw);
        if (kept > best)
            best = kept, cut = i + 1;
    }
    second = {cut, whole.last, 0, {}};
    whole.last = cut;
    measurebox(whole, points);
    measurebox(second, points);
}

// The mean of a box, rounded to nearest.
int32_t mean(int64_t sum, uint64_t w)
{
    int64_t half = int64_t(w / 2);
    return int32_t(sum >= 0 ? (sum + half) / int64_t(w) : -((-sum + half) / int64_t(w)));
}

}  // namespace

int splitboxes(point *points, point *spare, long count, int wanted, labcolor *palette, uint8_t *owner)
{
    box boxes[256];
    int made = 1;
    boxes[0] = {0, count, 0, {}};
    measurebox(boxes[0], points);
    while (made < wanted) {
        int worst = -1;
        for (int k = 0; k < made; k++)
            if (boxes[k].error > 0 && (worst < 0 || boxes[k].error > boxes[worst].error))
                worst = k;
        if (worst < 0)
            break;
        splitbox(boxes[worst], boxes[made], points, spare);
        made++;
    }
    for (int k = 0; k < made; k++) {
        const moments &t = boxes[k].total;
        palette[k] = {mean(t.s[0], t.w), mean(t.s[1], t.w), mean(t.s[2], t.w)};
        memset(owner + boxes[k].first, k, size_t(boxes[k].last - boxes[k].first));
    }
    return made;
}

}  // namespace gifoutint
