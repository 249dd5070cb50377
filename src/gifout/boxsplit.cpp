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

void addpoint(moments &m, const point &p)
{
    int64_t w = p.weight, l = p.c.l, a = p.c.a, b = p.c.b;
    m.w += p.weight;
    m.s[0] += w * l;
    m.s[1] += w * a;
    m.s[2] += w * b;
    m.squares[0] += uint64_t(w * l * l);
    m.squares[1] += uint64_t(w * a * a);
    m.squares[2] += uint64_t(w * b * b);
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

void setboxerror(box &b)
{
    uint64_t squares = b.total.squares[0] + b.total.squares[1] + b.total.squares[2];
    b.error = b.last - b.first > 1 ? squares - spread(b.total) : 0;
}

void measurebox(box &b, const point *points)
{
    b.total = {};
    for (long i = b.first; i < b.last; i++)
        addpoint(b.total, points[i]);
    setboxerror(b);
}

// The coordinate of an axis, as a member: a fixed offset in a loop.
int32_t labcolor::*const axes[3] = {&labcolor::l, &labcolor::a, &labcolor::b};

// Sorts points[0 .. count - 1] by one coordinate, stably: an insertion sort
// for a few, otherwise a counting sort over the coordinate's range, in one
// pass of 8 bits where the range fits them (most boxes once cut a few
// times) and two otherwise, through spare and back.
void sortpoints(point *points, point *spare, long count, int axis)
{
    int32_t labcolor::*key = axes[axis];
    if (count <= 32) {
        for (long k = 1; k < count; k++) {
            point p = points[k];
            long j = k;
            for (; j > 0 && points[j - 1].c.*key > p.c.*key; j--)
                points[j] = points[j - 1];
            points[j] = p;
        }
        return;
    }
    int32_t low = points[0].c.*key, high = low;
    for (long i = 1; i < count; i++) {
        int32_t v = points[i].c.*key;
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    if (low == high)
        return;
    int passes = uint32_t(high - low) < 256 ? 1 : 2;
    point *from = points, *to = spare;
    for (int pass = 0; pass < passes; pass++) {
        int shift = pass * 8;
        long counts[257] = {};
        for (long i = 0; i < count; i++)
            counts[((uint32_t(from[i].c.*key - low) >> shift) & 255) + 1]++;
        for (int k = 0; k < 256; k++)
            counts[k + 1] += counts[k];
        for (long i = 0; i < count; i++)
            to[counts[(uint32_t(from[i].c.*key - low) >> shift) & 255]++] = from[i];
        point *t = from;
        from = to, to = t;
    }
    if (from != points)
        memcpy(points, from, size_t(count) * sizeof(point));
}

// The weight and coordinate sums of a run of points, as the search for the
// cut adds them up.
struct partsums {
    uint64_t w;
    int64_t s[3];
};

void addweighted(partsums &m, const point &p)
{
    m.w += p.weight;
    m.s[0] += int64_t(p.weight) * p.c.l;
    m.s[1] += int64_t(p.weight) * p.c.a;
    m.s[2] += int64_t(p.weight) * p.c.b;
}

// |sum|^2 / w over the three axes, rounded down: in one division where the
// sums are small enough that their squares add up within 64 bits (a
// weight below 2^17 and coordinates below 2^13), else per axis.
uint64_t spread3(const int64_t s[3], uint64_t w)
{
    if (!w)
        return 0;
    if (w < (uint64_t(1) << 17)) {
        uint64_t squares = 0;
        for (int k = 0; k < 3; k++)
            squares += uint64_t(s[k] * s[k]);
        return squares / w;
    }
    return roughspread(s[0], w) + roughspread(s[1], w) + roughspread(s[2], w);
}

// How much of the box's squared error a cut leaves out: the larger, the
// less is left.
uint64_t kept(const partsums &left, const moments &t)
{
    int64_t right[3] = {t.s[0] - left.s[0], t.s[1] - left.s[1], t.s[2] - left.s[2]};
    return spread3(left.s, left.w) + spread3(right, t.w - left.w);
}

// Sorts the box's points along its widest axis and cuts it where the two
// halves' errors add up to the least.  In a box of up to 65536 points
// every place is tried; in a larger one some 256 places spread over the
// points, then as many closer together around the best of them, and so on
// until neighbouring places: linear in the points however many there are.
constexpr long exactcuts = 65536, placesperround = 256;

void splitbox(box &whole, box &second, point *points, point *spare)
{
    const moments t = whole.total;
    int axis = 0;
    uint64_t widest = 0;
    for (int k = 0; k < 3; k++) {
        uint64_t variance = t.squares[k] - spread(t.s[k], t.w);
        if (k == 0 || variance > widest)
            widest = variance, axis = k;
    }
    sortpoints(points + whole.first, spare, whole.last - whole.first, axis);
    // A cut after point i, for i from low to high; base sums the points
    // before low.
    long low = whole.first, high = whole.last - 2, best = low;
    partsums base = {};
    for (;;) {
        long step = high - low < exactcuts ? 1 : (high - low) / placesperround + 1;
        partsums sum = base, previous = base, beforebest = base;
        uint64_t bestkept = 0;
        bool found = false;
        long untilnext = 1;
        for (long i = low; i <= high; i++) {
            addweighted(sum, points[i]);
            if (--untilnext && i != high)
                continue;
            untilnext = step;
            uint64_t k = kept(sum, t);
            if (!found || k > bestkept)
                found = true, bestkept = k, best = i, beforebest = previous;
            previous = sum;
        }
        if (step == 1)
            break;
        // Around the best place: from the place before it to the one after.
        if (best > low)
            low = best - step + 1, base = beforebest;
        high = best + step - 1 < high ? best + step - 1 : high;
    }
    long cut = best + 1;
    second = {cut, whole.last, 0, {}};
    whole.last = cut;
    // The smaller half measured, the other the rest of the whole.
    box &small = cut - whole.first <= second.last - cut ? whole : second;
    box &large = &small == &whole ? second : whole;
    measurebox(small, points);
    large.total.w = t.w - small.total.w;
    for (int k = 0; k < 3; k++) {
        large.total.s[k] = t.s[k] - small.total.s[k];
        large.total.squares[k] = t.squares[k] - small.total.squares[k];
    }
    setboxerror(large);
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
