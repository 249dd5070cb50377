// The nearest colour of a palette, found exactly: first the hint, which
// is surely the answer when the colour lies within half the distance from
// the hint to its nearest other colour; otherwise a k-d tree over the
// palette, whose search skips every half-space farther than the best so
// far.  Of equally near colours the lowest index wins, so the answer does
// not depend on the hint or on the order of the search.
#include "quantize.h"

namespace gifoutint {

namespace {

constexpr int leafsize = 4;

int32_t coordinate(const labcolor &c, int axis)
{
    return axis == 0 ? c.l : axis == 1 ? c.a : c.b;
}

// Sorts the colours first .. last - 1 of the tree's order by one axis.
void sortrange(finder *f, int first, int last, int axis)
{
    for (int k = first + 1; k < last; k++) {
        labcolor c = f->treecolors[k];
        uint8_t index = f->treeindex[k];
        int j = k;
        for (; j > first && coordinate(f->treecolors[j - 1], axis) > coordinate(c, axis); j--) {
            f->treecolors[j] = f->treecolors[j - 1];
            f->treeindex[j] = f->treeindex[j - 1];
        }
        f->treecolors[j] = c;
        f->treeindex[j] = index;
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
    sortrange(f, first, last, axis);
    int middle = (first + last) / 2;
    f->axis[node] = int8_t(axis);
    f->cut[node] = coordinate(f->treecolors[middle], axis);
    build(f, node * 2, first, middle);
    build(f, node * 2 + 1, middle, last);
}

struct query {
    labcolor c;
    int skip;  // an index not to take, or -1
    int best;
    uint32_t bestd;
};

void consider(const finder *f, query &q, int k)
{
    int index = f->treeindex[k];
    if (index == q.skip)
        return;
    uint32_t d = labdistance(f->treecolors[k], q.c);
    if (d < q.bestd || (d == q.bestd && index < q.best))
        q.best = index, q.bestd = d;
}

// Left of a cut lie the colours at or below it, right those at or above.
void search(const finder *f, query &q, int node, int first, int last)
{
    int axis = f->axis[node];
    if (axis < 0) {
        for (int k = first; k < last; k++)
            consider(f, q, k);
        return;
    }
    int middle = (first + last) / 2;
    int32_t apart = coordinate(q.c, axis) - f->cut[node];
    bool left = apart < 0;
    if (left)
        search(f, q, node * 2, first, middle);
    else
        search(f, q, node * 2 + 1, middle, last);
    if (uint32_t(apart * apart) <= q.bestd) {
        if (left)
            search(f, q, node * 2 + 1, middle, last);
        else
            search(f, q, node * 2, first, middle);
    }
}

}  // namespace

void makefinder(finder *f, const labcolor *palette, int count)
{
    f->count = count;
    for (int i = 0; i < count; i++) {
        f->colors[i] = palette[i];
        f->treecolors[i] = palette[i];
        f->treeindex[i] = uint8_t(i);
    }
    build(f, 1, 0, count);
    for (int i = 0; i < count; i++) {
        query q = {palette[i], i, -1, UINT32_MAX};
        search(f, q, 1, 0, count);
        // A colour strictly within half the distance d is nearer to i than to
        // any other: 4 |c - i|^2 < d^2.
        f->alone[i] = q.best < 0 ? UINT32_MAX : q.bestd / 4;
    }
}

int nearest(const finder *f, const labcolor &c, int &hint)
{
    uint32_t d = labdistance(f->colors[hint], c);
    if (d < f->alone[hint])
        return hint;
    query q = {c, -1, hint, d};
    search(f, q, 1, 0, f->count);
    hint = q.best;
    return q.best;
}

}  // namespace gifoutint
