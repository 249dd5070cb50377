// The nearest colour of a palette, found exactly.  First the hint, which
// is surely the answer when the colour lies within half the distance from
// the hint to its nearest other colour.  Then, where many searches come,
// a walk down the hint's list of the others in order of their distance
// from it: by the triangle inequality a colour farther from the hint than
// r + best (r the distance from the hint to the colour searched, best the
// nearest found) cannot be nearer, so the walk stops there; the nearer
// the hint, the shorter the walk.  Where few searches come, lists would
// cost more than they save: a k-d tree over the palette is searched,
// skipping every part of the space farther than the best so far.  Of
// equally near colours the lowest index wins, so the answer does not
// depend on the hint or on the way it was found.  Distances are compared
// squared, and roots are taken in integers rounded up, so that a bound is
// never too tight.
#include <string.h>

#include "quantize.h"

namespace gifoutint {

namespace {

constexpr int leafsize = 8;

int32_t coordinate(const labcolor &c, int axis)
{
    return axis == 0 ? c.l : axis == 1 ? c.a : c.b;
}

void swapcolors(finder *f, int i, int j)
{
    labcolor c = f->treecolors[i];
    f->treecolors[i] = f->treecolors[j];
    f->treecolors[j] = c;
    uint8_t index = f->treeindex[i];
    f->treeindex[i] = f->treeindex[j];
    f->treeindex[j] = index;
}

// Reorders the colours first .. last - 1 of the tree's order so that the
// one at middle has none above it before it and none below it after it
// (Hoare's selection, the middle element as the pivot).
void select(finder *f, int first, int last, int middle, int axis)
{
    int low = first, high = last - 1;
    while (low < high) {
        int32_t pivot = coordinate(f->treecolors[(low + high) / 2], axis);
        int i = low, j = high;
        while (i <= j) {
            while (coordinate(f->treecolors[i], axis) < pivot)
                i++;
            while (coordinate(f->treecolors[j], axis) > pivot)
                j--;
            if (i <= j)
                swapcolors(f, i++, j--);
        }
        if (middle <= j)
            high = j;
        else if (middle >= i)
            low = i;
        else
            return;
    }
}

// Node node holds the colours first .. last - 1: a leaf when they are few,
// else cut along the axis of their widest range at their median.
void build(finder *f, int node, int first, int last)
{
    if (last - first <= leafsize) {
        f->axis[node] = -1;
        return;
    }
    int axis = 0;
    int32_t widest = -1;
    for (int k = 0; k < 3; k++) {
        int32_t low = coordinate(f->treecolors[first], k), high = low;
        for (int i = first + 1; i < last; i++) {
            int32_t v = coordinate(f->treecolors[i], k);
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
        if (high - low > widest)
            widest = high - low, axis = k;
    }
    int middle = (first + last) / 2;
    select(f, first, last, middle, axis);
    f->axis[node] = int8_t(axis);
    f->cut[node] = coordinate(f->treecolors[middle], axis);
    build(f, node * 2, first, middle);
    build(f, node * 2 + 1, middle, last);
}

// The best and second best so far.  A colour is taken when it is nearer,
// or as near and of a lower index.
struct query {
    labcolor c;
    int best;
    uint32_t bestd, secondd;
    bool two;  // keeping the second too
};

void consider(const finder *f, query &q, int k)
{
    int index = f->treeindex[k];
    if (index == q.best)
        return;
    uint32_t d = labdistance(f->treecolors[k], q.c);
    if (d < q.bestd || (d == q.bestd && index < q.best)) {
        q.secondd = q.bestd;
        q.best = index, q.bestd = d;
    } else if (d < q.secondd)
        q.secondd = d;
}

// Left of a cut lie the colours at or below it, right those at or above.
// reach is the squared distance from the colour to the node's part of the
// space, apart its distance along each axis (Arya and Mount's incremental
// distance): a part no nearer than the bound is not entered.  The leaves
// are the ranges of the tree's order that hold a few colours.
struct walk {
    const finder *f;
    query *q;
    int32_t apart[3];
};

void search(walk &w, int node, int first, int last, uint32_t reach)
{
    const finder *f = w.f;
    query &q = *w.q;
    int axis = f->axis[node];
    if (axis < 0) {
        for (int k = first; k < last; k++)
            consider(f, q, k);
        return;
    }
    int middle = (first + last) / 2;
    int32_t off = coordinate(q.c, axis) - f->cut[node];
    int nearnode = node * 2 + (off >= 0);
    if (off < 0)
        search(w, nearnode, first, middle, reach);
    else
        search(w, nearnode, middle, last, reach);
    int32_t before = w.apart[axis];
    uint32_t farreach = reach - uint32_t(before * before) + uint32_t(off * off);
    if (farreach <= (q.two ? q.secondd : q.bestd)) {
        w.apart[axis] = off;
        if (off < 0)
            search(w, nearnode + 1, middle, last, farreach);
        else
            search(w, nearnode - 1, first, middle, farreach);
        w.apart[axis] = before;
    }
}

void run(const finder *f, query &q)
{
    walk w = {f, &q, {0, 0, 0}};
    search(w, 1, 0, f->count, 0);
}

// A search rarely walks past the nearest few dozen colours of its start:
// the lists are put in order that far, the rest after them unordered.
constexpr int sortedneighbours = 64;

// The colour i's list of the others.  A key of the squared distance and
// the index orders the colours wholly: i first, equally far ones by index.
void makelist(finder *f, int i)
{
    uint64_t keys[256];
    int n = f->count;
    for (int j = 0; j < n; j++)
        keys[j] = uint64_t(labdistance(f->colors[i], f->colors[j])) << 9 | uint64_t(j != i) << 8 | uint64_t(j);
    int sorted = n < sortedneighbours ? n : sortedneighbours;
    // Hoare's selection of the sorted nearest, then an insertion sort of them.
    int low = 0, high = n - 1;
    while (low < high) {
        uint64_t pivot = keys[(low + high) / 2];
        int a = low, b = high;
        while (a <= b) {
            while (keys[a] < pivot)
                a++;
            while (keys[b] > pivot)
                b--;
            if (a <= b) {
                uint64_t t = keys[a];
                keys[a++] = keys[b];
                keys[b--] = t;
            }
        }
        if (sorted - 1 <= b)
            high = b;
        else if (sorted - 1 >= a)
            low = a;
        else
            break;
    }
    for (int k = 1; k < sorted; k++) {
        uint64_t key = keys[k];
        int j = k;
        for (; j > 0 && keys[j - 1] > key; j--)
            keys[j] = keys[j - 1];
        keys[j] = key;
    }
    f->sorted = sorted;
    for (int k = 0; k < n; k++) {
        f->order[i][k] = uint8_t(keys[k]);
        f->apart[i][k] = uint32_t(keys[k] >> 9);
    }
}

// What nearest needs of the colour i: its radius and, with lists, its list.
void know(finder *f, int i)
{
    uint32_t gap = UINT32_MAX;
    if (f->lists) {
        makelist(f, i);
        if (f->count > 1)
            gap = f->apart[i][1];
    } else {
        // The nearest other colour is the second nearest to the colour itself.
        query q = {f->colors[i], i, 0, UINT32_MAX, true};
        run(f, q);
        gap = q.secondd;
    }
    // Strictly within half the distance to its nearest other colour, a
    // colour is nearer to i than to any other: 4 |c - i|^2 < gap.
    f->alone[i] = gap == UINT32_MAX ? UINT32_MAX : gap / 4;
    f->known[i] = true;
}

}  // namespace

// Newton's method from above, from a first guess within 1/128 of the root
// (a table of 16 sqrt(m + 1), rounded up, for the top 8 bits m of v), then
// exact: the result is the same however good the guess.
uint32_t ceilroot(uint32_t v)
{
    static const uint16_t roots[192] = {
        129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
        144, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155, 156, 156, 157,
        158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167, 168, 168, 169, 170,
        171, 171, 172, 173, 174, 174, 175, 176, 176, 177, 178, 179, 179, 180, 181, 182,
        182, 183, 184, 184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191, 192, 192,
        193, 194, 194, 195, 196, 196, 197, 198, 198, 199, 200, 200, 201, 202, 202, 203,
        204, 204, 205, 205, 206, 207, 207, 208, 208, 209, 210, 210, 211, 212, 212, 213,
        213, 214, 215, 215, 216, 216, 217, 218, 218, 219, 219, 220, 220, 221, 222, 222,
        223, 223, 224, 224, 225, 226, 226, 227, 227, 228, 228, 229, 230, 230, 231, 231,
        232, 232, 233, 233, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240,
        240, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248, 248,
        249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255, 255, 256, 256,
    };
    if (v == 0)
        return 0;
    uint32_t r = 8;  // above the root of anything below 64
    if (v >= 64) {
        int shift = (31 - __builtin_clz(v) - 6) & ~1;  // v >> shift is 64 .. 255
        r = ((uint32_t(roots[(v >> shift) - 64]) << (shift / 2)) + 15) >> 4;
    }
    for (;;) {
        uint32_t next = (r + v / r) / 2;
        if (next >= r)
            break;
        r = next;
    }
    return r * r >= v ? r : r + 1;
}

void makefinder(finder *f, const labcolor *palette, int count, size_t queries)
{
    f->count = count;
    for (int i = 0; i < count; i++) {
        f->colors[i] = palette[i];
        f->treecolors[i] = palette[i];
        f->treeindex[i] = uint8_t(i);
        f->known[i] = false;
    }
    // A list costs about as much as some dozens of searches in the tree.
    f->lists = queries >= size_t(count) * 64;
    if (!f->lists)
        build(f, 1, 0, count);
}

int nearest(finder *f, const labcolor &c, int &hint)
{
    int start = hint;
    uint32_t d = labdistance(f->colors[start], c);
    if (!f->known[start])
        know(f, start);
    if (d < f->alone[start])
        return start;
    if (!f->lists) {
        query q = {c, start, d, UINT32_MAX, false};
        run(f, q);
        hint = q.best;
        return q.best;
    }
    const uint8_t *order = f->order[start];
    const uint32_t *apart = f->apart[start];
    // A colour nearer than best lies within sqrt(d) + sqrt(bestd) of the
    // start, and (sqrt(d) + sqrt(bestd))^2 is at most 2 (d + bestd): a
    // bound without roots, exact at the start (4 d) and a little wide after.
    int best = start;
    uint32_t bestd = d;
    uint64_t reach = uint64_t(d) * 4;
    int k = 1;
    for (; k < f->sorted && apart[k] <= reach; k++) {
        int j = order[k];
        uint32_t e = labdistance(f->colors[j], c);
        if (e < bestd || (e == bestd && j < best)) {
            best = j, bestd = e;
            reach = (uint64_t(d) + e) * 2;
        }
    }
    if (k == f->sorted)
        for (; k < f->count; k++) {
            int j = order[k];
            uint32_t e = labdistance(f->colors[j], c);
            if (e < bestd || (e == bestd && j < best))
                best = j, bestd = e;
        }
    hint = best;
    return best;
}

}  // namespace gifoutint
