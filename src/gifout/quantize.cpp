// gifquantize: a true-colour picture to at most 256 colours.
//
// The steps, in the order the call runs them:
//   1. a picture whose colours already fit is kept exactly;
//   2. the opaque colours go into a histogram of 4 x 4 x 4 cells, each cell
//      represented by the mean of its colours, in CIELAB (or, when they fill
//      few cells, each colour by itself);
//   3. the cells are split into boxes, always the box of largest squared error
//      at the cut that lowers it most (a variance split in the manner of Wu);
//   4. the box means are refined by k-means weighted by pixel counts;
//   5. every pixel gets the palette colour nearest to it in CIELAB, found by an
//      exact search, or with dithering the nearest to it plus the diffused error
//      (serpentine Floyd-Steinberg, the error damped and limited).
// Everything lives in blocks this call allocates and frees; floating point is
// used alike on every path, so the same input gives the same output.
#include "gifout.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>  // std::sort and the like: header code only, no C++ runtime

namespace {

constexpr int opaquealpha = 128;          // alpha from here up is opaque
constexpr int cellbits = 6;               // bits per channel of a histogram cell
constexpr int cellcount = 1 << (3 * cellbits);
constexpr int refinerounds = 8;           // k-means rounds at most
constexpr int exactslots = 1024;          // hash of the colours while they fit (256 at most)
constexpr float errorlimit = 48.0f;       // largest diffused error per channel
constexpr float errorkeep = 0.875f;       // share of the error passed on

// sRGB byte value to linear light.
const float srgblinear[256] = {
    0.0f, 0.000303526984f, 0.000607053967f, 0.000910580951f, 0.00121410793f, 0.00151763492f, 0.0018211619f, 0.00212468888f,
    0.00242821587f, 0.00273174285f, 0.00303526984f, 0.00334653576f, 0.00367650732f, 0.00402471702f, 0.00439144204f, 0.00477695348f,
    0.0051815167f, 0.00560539162f, 0.00604883302f, 0.00651209079f, 0.00699541019f, 0.00749903204f, 0.00802319299f, 0.00856812562f,
    0.0091340587f, 0.00972121732f, 0.010329823f, 0.010960094f, 0.0116122452f, 0.0122864884f, 0.0129830323f, 0.013702083f,
    0.0144438436f, 0.0152085144f, 0.0159962934f, 0.0168073758f, 0.0176419545f, 0.0185002201f, 0.019382361f, 0.0202885631f,
    0.0212190104f, 0.0221738848f, 0.0231533662f, 0.0241576324f, 0.0251868596f, 0.0262412219f, 0.0273208916f, 0.0284260395f,
    0.0295568344f, 0.0307134437f, 0.0318960331f, 0.0331047666f, 0.0343398068f, 0.0356013149f, 0.0368894504f, 0.0382043716f,
    0.0395462353f, 0.0409151969f, 0.0423114106f, 0.0437350293f, 0.0451862044f, 0.0466650863f, 0.0481718242f, 0.049706566f,
    0.0512694584f, 0.052860647f, 0.0544802764f, 0.05612849f, 0.0578054302f, 0.0595112382f, 0.0612460542f, 0.0630100177f,
    0.0648032667f, 0.0666259386f, 0.0684781698f, 0.0703600957f, 0.0722718507f, 0.0742135684f, 0.0761853815f, 0.0781874218f,
    0.0802198203f, 0.0822827071f, 0.0843762115f, 0.086500462f, 0.0886555863f, 0.0908417112f, 0.0930589628f, 0.0953074666f,
    0.0975873471f, 0.0998987282f, 0.102241733f, 0.104616484f, 0.107023103f, 0.109461711f, 0.111932428f, 0.114435374f,
    0.116970668f, 0.119538428f, 0.122138772f, 0.124771818f, 0.12743768f, 0.130136477f, 0.132868322f, 0.13563333f,
    0.138431615f, 0.141263291f, 0.144128471f, 0.147027266f, 0.14995979f, 0.152926152f, 0.155926464f, 0.158960835f,
    0.162029376f, 0.165132195f, 0.1682694f, 0.171441101f, 0.174647404f, 0.177888416f, 0.181164244f, 0.184474995f,
    0.187820772f, 0.191201683f, 0.19461783f, 0.19806932f, 0.201556254f, 0.205078736f, 0.20863687f, 0.212230757f,
    0.2158605f, 0.2195262f, 0.223227957f, 0.226965874f, 0.230740049f, 0.234550582f, 0.238397574f, 0.242281122f,
    0.246201327f, 0.250158285f, 0.254152094f, 0.258182853f, 0.262250658f, 0.266355605f, 0.270497791f, 0.274677312f,
    0.278894263f, 0.28314874f, 0.287440838f, 0.29177065f, 0.296138271f, 0.300543794f, 0.304987314f, 0.309468923f,
    0.313988713f, 0.318546778f, 0.323143209f, 0.327778098f, 0.332451536f, 0.337163615f, 0.341914425f, 0.346704056f,
    0.3515326f, 0.356400144f, 0.36130678f, 0.366252596f, 0.37123768f, 0.376262123f, 0.381326011f, 0.386429434f,
    0.391572478f, 0.396755231f, 0.40197778f, 0.407240212f, 0.412542613f, 0.417885071f, 0.42326767f, 0.428690497f,
    0.434153636f, 0.439657174f, 0.445201195f, 0.450785783f, 0.456411023f, 0.462077f, 0.467783796f, 0.473531496f,
    0.479320183f, 0.48514994f, 0.49102085f, 0.496932995f, 0.502886458f, 0.508881321f, 0.514917665f, 0.520995573f,
    0.527115126f, 0.533276404f, 0.539479489f, 0.545724461f, 0.552011402f, 0.55834039f, 0.564711506f, 0.571124829f,
    0.57758044f, 0.584078418f, 0.590618841f, 0.597201788f, 0.603827339f, 0.610495571f, 0.617206562f, 0.623960392f,
    0.630757136f, 0.637596874f, 0.644479682f, 0.651405637f, 0.658374817f, 0.665387298f, 0.672443157f, 0.67954247f,
    0.686685312f, 0.693871761f, 0.701101892f, 0.70837578f, 0.715693501f, 0.723055129f, 0.73046074f, 0.737910409f,
    0.74540421f, 0.752942217f, 0.760524505f, 0.768151147f, 0.775822218f, 0.783537792f, 0.79129794f, 0.799102738f,
    0.806952258f, 0.814846572f, 0.822785754f, 0.830769877f, 0.838799012f, 0.846873232f, 0.854992608f, 0.863157213f,
    0.871367119f, 0.879622397f, 0.887923118f, 0.896269353f, 0.904661174f, 0.913098652f, 0.921581856f, 0.930110858f,
    0.938685728f, 0.947306537f, 0.955973353f, 0.964686248f, 0.97344529f, 0.98225055f, 0.991102097f, 1.0f,
};

struct lab {
    float l, a, b;
};

float distance2(const lab &p, const lab &q)
{
    float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// Newton's method from a guess made of the exponent bits: two steps take the
// guess's few per cent to a few parts in a million, without libm.
float cuberoot(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    bits = bits / 3 + 709921077u;
    float y;
    memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 2; i++)
        y = (2 * y + x / (y * y)) * (1.0f / 3);
    return y;
}

constexpr double labepsilon = 216.0 / 24389, labkappa = 24389.0 / 27;
constexpr double whitex = 0.95047, whitez = 1.08883;  // D65

float labf(float t)
{
    return t > float(labepsilon) ? cuberoot(t) : (float(labkappa) * t + 16) / 116;
}

double labfinverse(double f)
{
    return f > 6.0 / 29 ? f * f * f : (116 * f - 16) / labkappa;
}

lab linearlab(float r, float g, float b)
{
    float fx = labf((0.4124564f * r + 0.3575761f * g + 0.1804375f * b) * float(1 / whitex));
    float fy = labf(0.2126729f * r + 0.7151522f * g + 0.0721750f * b);
    float fz = labf((0.0193339f * r + 0.1191920f * g + 0.9503041f * b) * float(1 / whitez));
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

lab bytelab(int r, int g, int b)
{
    return linearlab(srgblinear[r], srgblinear[g], srgblinear[b]);
}

// A channel value 0..255 with a fraction, between the table's entries.
float linearof(float v)
{
    int i = int(v);
    if (i >= 255)
        return srgblinear[255];
    return srgblinear[i] + (v - float(i)) * (srgblinear[i + 1] - srgblinear[i]);
}

// The byte value whose linear light is nearest to v.
int linearbyte(double v)
{
    int low = 0, high = 255;
    while (low < high) {
        int mid = (low + high) / 2;
        if (srgblinear[mid] < v)
            low = mid + 1;
        else
            high = mid;
    }
    if (low > 0 && v - srgblinear[low - 1] < srgblinear[low] - v)
        low--;
    return low;
}

// The sRGB triple nearest to a CIELAB colour: the rounding of its linear
// light, then the best of the neighbouring triples.
void labrgb(const lab &c, uint8_t rgb[3])
{
    double fy = (c.l + 16) / 116, fx = fy + c.a / 500, fz = fy - c.b / 200;
    double x = whitex * labfinverse(fx), y = labfinverse(fy), z = whitez * labfinverse(fz);
    double linear[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                        -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                        0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    int start[3];
    for (int i = 0; i < 3; i++)
        start[i] = linearbyte(linear[i]);
    float best = -1;
    for (int dr = -1; dr <= 1; dr++)
        for (int dg = -1; dg <= 1; dg++)
            for (int db = -1; db <= 1; db++) {
                int r = start[0] + dr, g = start[1] + dg, b = start[2] + db;
                if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
                    continue;
                float d = distance2(bytelab(r, g, b), c);
                if (best < 0 || d < best) {
                    best = d;
                    rgb[0] = uint8_t(r), rgb[1] = uint8_t(g), rgb[2] = uint8_t(b);
                }
            }
}

// The palette with, for each colour, the others in order of their distance
// from it.  A search starts at a colour near the query (the last answer: a
// neighbouring pixel's colour is most often near it) at distance r; by the
// triangle inequality a colour farther than r + best from the start cannot
// beat the best found, so the walk down the start's list stops there and the
// answer is the nearest of all.
struct finder {
    int count;
    lab colors[256];
    int sorted;               // the first entries of each list in order; the rest after them unordered
    uint8_t order[256][256];  // order[i][0] is i itself
    float apart[256][256];    // apart[i][k]: distance from i to order[i][k]
};

// A search rarely walks past the nearest few dozen colours of its start:
// the lists are put in order that far.
constexpr int sortedneighbours = 32;

void makefinder(finder *f, const lab *palette, int count)
{
    f->count = count;
    f->sorted = std::min(count, sortedneighbours);
    for (int i = 0; i < count; i++)
        f->colors[i] = palette[i];
    // A distance is not negative, so its bits order as it does: a key of the
    // distance's bits and the index sorts as plain integers.
    for (int i = 0; i < count; i++) {
        uint64_t keys[256];
        for (int j = 0; j < count; j++) {
            float d = j == i ? 0.0f : __builtin_sqrtf(distance2(palette[i], palette[j]));
            uint32_t bits;
            memcpy(&bits, &d, sizeof bits);
            keys[j] = uint64_t(bits) << 9 | uint64_t(j != i) << 8 | uint64_t(j);  // itself first
        }
        std::partial_sort(keys, keys + f->sorted, keys + count);
        for (int k = 0; k < count; k++) {
            uint32_t bits = uint32_t(keys[k] >> 9);
            f->order[i][k] = uint8_t(keys[k]);
            memcpy(&f->apart[i][k], &bits, sizeof bits);
        }
    }
}

// hint holds the index to start from, and is left at the answer.
int nearest(const finder *f, const lab &c, int &hint)
{
    int start = hint, best = start;
    float bestd = distance2(f->colors[start], c);
    // A little slack against the rounding of the square roots.
    float r = __builtin_sqrtf(bestd) * 1.0001f + 1e-4f, reach = 2 * r;
    const uint8_t *order = f->order[start];
    const float *apart = f->apart[start];
    int k = 1;
    for (; k < f->sorted && apart[k] < reach; k++) {
        int j = order[k];
        float d = distance2(f->colors[j], c);
        if (d < bestd) {
            best = j, bestd = d;
            reach = r + __builtin_sqrtf(bestd) * 1.0001f + 1e-4f;
        }
    }
    if (k == f->sorted)
        for (; k < f->count; k++) {
            int j = order[k];
            float d = distance2(f->colors[j], c);
            if (d < bestd)
                best = j, bestd = d;
        }
    hint = best;
    return best;
}

// The picture's pixels, read alike for 3 and 4 channels.
struct source {
    const uint8_t *samples;
    size_t count;
    int channels;
};

bool opaque(const source &s, size_t i)
{
    return s.channels == 3 || s.samples[i * 4 + 3] >= opaquealpha;
}

uint32_t colorat(const source &s, size_t i)
{
    const uint8_t *p = s.samples + i * size_t(s.channels);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t hashcolor(uint32_t color)
{
    return color * 2654435761u;
}

// Step 1.  When the opaque colours and the transparent one fit in maxcolors,
// the palette is those colours in increasing order, then the transparent
// entry; returns false as soon as they do not fit.
bool keepexact(const source &s, int maxcolors, uint8_t *colormap, int16_t *numcolors, uint8_t *pixels)
{
    uint32_t slots[exactslots] = {};  // colour + 1, or 0 for an empty slot
    uint8_t slotindex[exactslots];
    uint32_t colors[257];
    int count = 0;
    bool transparent = false;
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            transparent = true;
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> 22;
        while (slots[slot] && slots[slot] != color + 1)
            slot = (slot + 1) % exactslots;
        if (!slots[slot]) {
            if (count == maxcolors)
                return false;
            slots[slot] = color + 1;
            colors[count++] = color;
        }
    }
    if (count + transparent > maxcolors)
        return false;
    std::sort(colors, colors + count);
    for (int k = 0; k < count; k++) {
        uint32_t slot = hashcolor(colors[k]) >> 22;
        while (slots[slot] != colors[k] + 1)
            slot = (slot + 1) % exactslots;
        slotindex[slot] = uint8_t(k);
        colormap[k * 3] = uint8_t(colors[k] >> 16);
        colormap[k * 3 + 1] = uint8_t(colors[k] >> 8);
        colormap[k * 3 + 2] = uint8_t(colors[k]);
    }
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            pixels[i] = uint8_t(count);
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> 22;
        while (slots[slot] != color + 1)
            slot = (slot + 1) % exactslots;
        pixels[i] = slotindex[slot];
    }
    *numcolors = int16_t(count + transparent);
    return true;
}

// Step 2.  A cell counts its pixels and sums their offsets inside the cell,
// which stay below 2^32 for any picture the sizes allow.
struct cell {
    uint32_t count, r, g, b;
};

struct point {
    lab c;
    double weight;
};

constexpr int cellshift = 8 - cellbits;

int cellof(uint32_t color)
{
    return int((color >> (16 + cellshift)) << (2 * cellbits) | ((color >> (8 + cellshift)) & 63) << cellbits |
               ((color & 255) >> cellshift));
}

// Fills points with the occupied cells' means; returns their number.
long histogram(const source &s, cell *cells, point *points)
{
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i))
            continue;
        uint32_t color = colorat(s, i);
        constexpr uint32_t within = (1u << cellshift) - 1;
        cell &c = cells[cellof(color)];
        c.count++;
        c.r += (color >> 16) & within;
        c.g += (color >> 8) & within;
        c.b += color & within;
    }
    long count = 0;
    for (int k = 0; k < cellcount; k++) {
        const cell &c = cells[k];
        if (!c.count)
            continue;
        float n = float(c.count);
        float r = float((k >> (2 * cellbits)) << cellshift) + float(c.r) / n;
        float g = float(((k >> cellbits) & 63) << cellshift) + float(c.g) / n;
        float b = float((k & 63) << cellshift) + float(c.b) / n;
        points[count++] = {linearlab(linearof(r), linearof(g), linearof(b)), double(c.count)};
    }
    return count;
}

// When the colours fill few cells, the cells' means would leave the palette
// short of colours (a smooth ramp of a thousand colours fills some hundred):
// the points are then the colours themselves, at most 64 in each cell, kept
// in a hash table over the cells' memory.
constexpr long fewcells = 1024;
constexpr int exactbits = 17;  // twice the most colours so few cells can hold

static_assert((size_t(2) << exactbits) * sizeof(uint32_t) <= cellcount * sizeof(cell), "the table fits the cells");
static_assert(fewcells * 64 * 2 <= (1 << exactbits), "the table stays at most half full");

long colorpoints(const source &s, uint32_t *table, point *points)
{
    memset(table, 0, (size_t(2) << exactbits) * sizeof(uint32_t));  // colour + 1, count
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i))
            continue;
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> (32 - exactbits);
        while (table[slot * 2] && table[slot * 2] != color + 1)
            slot = (slot + 1) & ((1u << exactbits) - 1);
        table[slot * 2] = color + 1;
        table[slot * 2 + 1]++;
    }
    long count = 0;
    for (uint32_t slot = 0; slot < (1u << exactbits); slot++)
        if (uint32_t color = table[slot * 2]) {
            color--;
            points[count++] = {bytelab(int(color >> 16), int((color >> 8) & 255), int(color & 255)),
                               double(table[slot * 2 + 1])};
        }
    return count;
}

// Step 3.  A box is a run of points; its squared error is sum w |x|^2 minus
// |sum w x|^2 / sum w.
struct sums {
    double w, l, a, b, squares;
};

void addpoint(sums &s, const point &p)
{
    s.w += p.weight;
    s.l += p.weight * p.c.l;
    s.a += p.weight * p.c.a;
    s.b += p.weight * p.c.b;
    s.squares += p.weight * (double(p.c.l) * p.c.l + double(p.c.a) * p.c.a + double(p.c.b) * p.c.b);
}

double spread(const sums &s)
{
    return s.w > 0 ? (s.l * s.l + s.a * s.a + s.b * s.b) / s.w : 0;
}

struct box {
    long first, last;  // points first .. last - 1
    double error;
    sums total;
};

void measurebox(box &b, const point *points)
{
    b.total = {};
    for (long i = b.first; i < b.last; i++)
        addpoint(b.total, points[i]);
    b.error = b.last - b.first > 1 ? b.total.squares - spread(b.total) : 0;
}

// Sorts the box's points along its widest axis and cuts it where the two
// halves' errors add up to the least.
void splitbox(box &whole, box &second, point *points)
{
    double var[3] = {0, 0, 0};
    const sums &t = whole.total;
    double mean[3] = {t.l / t.w, t.a / t.w, t.b / t.w};
    for (long i = whole.first; i < whole.last; i++) {
        const point &p = points[i];
        double d[3] = {p.c.l - mean[0], p.c.a - mean[1], p.c.b - mean[2]};
        for (int k = 0; k < 3; k++)
            var[k] += p.weight * d[k] * d[k];
    }
    int axis = var[0] >= var[1] && var[0] >= var[2] ? 0 : var[1] >= var[2] ? 1 : 2;
    auto key = [axis](const point &p) { return axis == 0 ? p.c.l : axis == 1 ? p.c.a : p.c.b; };
    std::sort(points + whole.first, points + whole.last, [&](const point &p, const point &q) {
        if (key(p) != key(q))
            return key(p) < key(q);
        if (p.c.l != q.c.l)
            return p.c.l < q.c.l;
        if (p.c.a != q.c.a)
            return p.c.a < q.c.a;
        return p.c.b < q.c.b;
    });
    sums left = {};
    long cut = whole.first + 1;
    double best = -1;
    for (long i = whole.first; i < whole.last - 1; i++) {
        addpoint(left, points[i]);
        sums right = {t.w - left.w, t.l - left.l, t.a - left.a, t.b - left.b, 0};
        double kept = spread(left) + spread(right);  // the larger, the less error is left
        if (kept > best)
            best = kept, cut = i + 1;
    }
    second = {cut, whole.last, 0, {}};
    whole.last = cut;
    measurebox(whole, points);
    measurebox(second, points);
}

// Returns the number of boxes made, at most wanted; their means go to palette.
int splitboxes(point *points, long count, int wanted, lab *palette)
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
        splitbox(boxes[worst], boxes[made], points);
        made++;
    }
    for (int k = 0; k < made; k++) {
        const sums &t = boxes[k].total;
        palette[k] = {float(t.l / t.w), float(t.a / t.w), float(t.b / t.w)};
    }
    return made;
}

// Step 4.  Lloyd's rounds: every point to its nearest mean, every mean to the
// weighted centre of its points, until no point changes its mean.
void refine(const point *points, long count, lab *palette, int colors, uint8_t *owner, finder *f)
{
    memset(owner, 255, size_t(count));
    for (int round = 0; round < refinerounds; round++) {
        makefinder(f, palette, colors);
        sums total[256] = {};
        long moved = 0;
        int hint = 0;
        for (long i = 0; i < count; i++) {
            uint8_t k = uint8_t(nearest(f, points[i].c, hint));
            moved += k != owner[i];
            owner[i] = k;
            addpoint(total[k], points[i]);
        }
        if (!moved)
            break;
        for (int k = 0; k < colors; k++)
            if (total[k].w > 0)
                palette[k] = {float(total[k].l / total[k].w), float(total[k].a / total[k].w),
                              float(total[k].b / total[k].w)};
    }
}

// Step 5 without dithering.  The search's answer for a colour is kept in a
// cache of one slot per hash value: a miss only costs a search.
constexpr int cachebits = 18;

void mapnearest(const source &s, const finder *f, int transparentindex, uint32_t *cachekey, uint8_t *cacheindex,
                uint8_t *pixels)
{
    memset(cachekey, 0, sizeof(uint32_t) << cachebits);
    int hint = 0;
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            pixels[i] = uint8_t(transparentindex);
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> (32 - cachebits);
        if (cachekey[slot] != color + 1) {
            cachekey[slot] = color + 1;
            cacheindex[slot] = uint8_t(nearest(f, bytelab(int(color >> 16), int((color >> 8) & 255), int(color & 255)), hint));
        }
        pixels[i] = cacheindex[slot];
    }
}

// Step 5 with dithering: rows alternate their direction, and each pixel
// passes on part of what its colour missed, the part limited per channel,
// so that an edge does not smear its error into a flat area next to it.
// errors holds two rows of (width + 2) triples, a guard pixel at each end.
void mapdithered(const source &s, int width, int height, const finder *f, const uint8_t *colormap,
                 int transparentindex, float *errors, uint8_t *pixels)
{
    size_t rowlength = size_t(width + 2) * 3;
    float *current = errors, *below = errors + rowlength;
    memset(errors, 0, 2 * rowlength * sizeof(float));
    int hint = 0;
    for (int y = 0; y < height; y++) {
        bool rightward = y % 2 == 0;
        int step = rightward ? 1 : -1;
        for (int n = 0; n < width; n++) {
            int x = rightward ? n : width - 1 - n;
            size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!opaque(s, i)) {
                pixels[i] = uint8_t(transparentindex);
                continue;
            }
            const uint8_t *p = s.samples + i * size_t(s.channels);
            float *e = current + size_t(x + 1) * 3;
            float want[3];
            for (int k = 0; k < 3; k++)
                want[k] = std::clamp(float(p[k]) + e[k], 0.0f, 255.0f);
            int index = nearest(f, linearlab(linearof(want[0]), linearof(want[1]), linearof(want[2])), hint);
            pixels[i] = uint8_t(index);
            for (int k = 0; k < 3; k++) {
                float miss = std::clamp(want[k] - float(colormap[index * 3 + k]), -errorlimit, errorlimit) * errorkeep;
                e[step * 3 + k] += miss * (7.0f / 16);
                below[size_t(x + 1 - step) * 3 + k] += miss * (3.0f / 16);
                below[size_t(x + 1) * 3 + k] += miss * (5.0f / 16);
                below[size_t(x + 1 + step) * 3 + k] += miss * (1.0f / 16);
            }
        }
        std::swap(current, below);
        memset(below, 0, rowlength * sizeof(float));
    }
}

}  // namespace

int16_t gifquantize(const gifrgb *picture, int16_t maxcolors, int16_t dither, uint8_t *colormap,
                    int16_t *numcolors, uint8_t *pixels)
{
    if (!picture || !picture->samples || !colormap || !numcolors || !pixels || picture->width < 1 ||
        picture->height < 1 || (picture->channels != 3 && picture->channels != 4) || maxcolors < 2 ||
        maxcolors > 256 || (dither != 0 && dither != 1))
        return gifbadpicture;
    source s = {picture->samples, size_t(picture->width) * size_t(picture->height), picture->channels};
    memset(colormap, 0, size_t(maxcolors) * 3);
    if (keepexact(s, maxcolors, colormap, numcolors, pixels))
        return gifok;

    bool transparent = false;
    for (size_t i = 0; i < s.count && !transparent; i++)
        transparent = !opaque(s, i);
    int wanted = maxcolors - transparent;

    int16_t result = gifnomemory;
    cell *cells = static_cast<cell *>(calloc(cellcount, sizeof(cell)));
    point *points = static_cast<point *>(malloc(cellcount * sizeof(point)));
    uint8_t *owner = static_cast<uint8_t *>(malloc(cellcount));
    finder *f = static_cast<finder *>(malloc(sizeof(finder)));
    uint32_t *cachekey = nullptr;
    uint8_t *cacheindex = nullptr;
    float *errors = nullptr;
    if (dither)
        errors = static_cast<float *>(malloc(size_t(picture->width + 2) * 6 * sizeof(float)));
    else {
        cachekey = static_cast<uint32_t *>(malloc(sizeof(uint32_t) << cachebits));
        cacheindex = static_cast<uint8_t *>(malloc(size_t(1) << cachebits));
    }
    if (cells && points && owner && f && (dither ? errors != nullptr : cachekey && cacheindex)) {
        lab palette[256];
        long count = histogram(s, cells, points);
        if (count < fewcells)
            count = colorpoints(s, reinterpret_cast<uint32_t *>(cells), points);
        int colors = splitboxes(points, count, wanted, palette);
        refine(points, count, palette, colors, owner, f);
        for (int k = 0; k < colors; k++) {
            labrgb(palette[k], colormap + k * 3);
            palette[k] = bytelab(colormap[k * 3], colormap[k * 3 + 1], colormap[k * 3 + 2]);
        }
        makefinder(f, palette, colors);
        if (dither)
            mapdithered(s, picture->width, picture->height, f, colormap, colors, errors, pixels);
        else
            mapnearest(s, f, colors, cachekey, cacheindex, pixels);
        *numcolors = int16_t(colors + transparent);
        result = gifok;
    }
    free(cells);
    free(points);
    free(owner);
    free(f);
    free(cachekey);
    free(cacheindex);
    free(errors);
    return result;
}
