// How far a quantized picture is from its original, as the eye would judge:
// CIEDE2000 between the CIELAB colours of each pixel (sRGB, D65), the mean
// over the picture, and the same after a Gaussian blur of radius one pixel
// of both pictures, which is roughly how dithering is seen.  Written apart
// from the library's own colour code, with the C++ maths library, so that
// the two check each other.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace colordifference {

struct labcolor {
    double l, a, b;
};

inline double srgbtolinear(double v)
{
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline labcolor tolab(double r, double g, double b)
{
    double lr = srgbtolinear(r), lg = srgbtolinear(g), lb = srgbtolinear(b);
    double xyz[3] = {(0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047,
                     0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb,
                     (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883};
    double f[3];
    for (int i = 0; i < 3; i++)
        f[i] = xyz[i] > 216.0 / 24389 ? std::cbrt(xyz[i]) : (24389.0 / 27 * xyz[i] + 16) / 116;
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

inline double degrees(double radians)
{
    return radians * 180 / M_PI;
}

inline double radians(double degrees)
{
    return degrees * M_PI / 180;
}

// CIEDE2000 with kL = kC = kH = 1.
inline double ciede2000(const labcolor &one, const labcolor &two)
{
    double c1 = std::hypot(one.a, one.b), c2 = std::hypot(two.a, two.b);
    double cmean = (c1 + c2) / 2;
    double c7 = std::pow(cmean, 7);
    double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
    double a1 = (1 + g) * one.a, a2 = (1 + g) * two.a;
    double cp1 = std::hypot(a1, one.b), cp2 = std::hypot(a2, two.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    double h1 = hue(one.b, a1), h2 = hue(two.b, a2);

    double dl = two.l - one.l, dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    double dhh = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));

    double lmean = (one.l + two.l) / 2, cpmean = (cp1 + cp2) / 2;
    double hmean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hmean = (h1 + h2) / 2;
        else if (h1 + h2 < 360)
            hmean = (h1 + h2 + 360) / 2;
        else
            hmean = (h1 + h2 - 360) / 2;
    }
    double t = 1 - 0.17 * std::cos(radians(hmean - 30)) + 0.24 * std::cos(radians(2 * hmean)) +
               0.32 * std::cos(radians(3 * hmean + 6)) - 0.20 * std::cos(radians(4 * hmean - 63));
    double dtheta = 30 * std::exp(-std::pow((hmean - 275) / 25, 2));
    double cp7 = std::pow(cpmean, 7);
    double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
    double l50 = (lmean - 50) * (lmean - 50);
    double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    double sc = 1 + 0.045 * cpmean;
    double sh = 1 + 0.015 * cpmean * t;
    double rt = -std::sin(radians(2 * dtheta)) * rc;
    double pl = dl / sl, pc = dc / sc, ph = dhh / sh;
    return std::sqrt(pl * pl + pc * pc + ph * ph + rt * pc * ph);
}

// Red, green, blue of each pixel, rows top to bottom.
struct rgbpicture {
    int width = 0, height = 0;
    std::vector<uint8_t> samples;
};

// The indexed picture as red, green, blue again.
inline rgbpicture expand(int width, int height, const uint8_t *colormap, const uint8_t *pixels)
{
    rgbpicture p{width, height, {}};
    p.samples.resize(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); i++)
        for (int k = 0; k < 3; k++)
            p.samples[i * 3 + k] = colormap[pixels[i] * 3 + k];
    return p;
}

// A separable Gaussian of sigma 1 (taps out to 3 pixels), edges repeated,
// on the sRGB values.
inline std::vector<double> blurred(const rgbpicture &p)
{
    double taps[7], total = 0;
    for (int i = -3; i <= 3; i++)
        total += taps[i + 3] = std::exp(-0.5 * i * i);
    for (double &t : taps)
        t /= total;
    size_t w = size_t(p.width), h = size_t(p.height);
    std::vector<double> across(w * h * 3), out(w * h * 3);
    auto clampat = [](long v, size_t n) { return size_t(v < 0 ? 0 : v >= long(n) ? long(n) - 1 : v); };
    for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) {
                double s = 0;
                for (int i = -3; i <= 3; i++)
                    s += taps[i + 3] * p.samples[(y * w + clampat(long(x) + i, w)) * 3 + size_t(k)];
                across[(y * w + x) * 3 + size_t(k)] = s;
            }
    for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) {
                double s = 0;
                for (int i = -3; i <= 3; i++)
                    s += taps[i + 3] * across[(clampat(long(y) + i, h) * w + x) * 3 + size_t(k)];
                out[(y * w + x) * 3 + size_t(k)] = s;
            }
    return out;
}

template <typename samples>
double meanof(const samples &one, const samples &two, size_t count)
{
    double total = 0;
    for (size_t i = 0; i < count; i++)
        total += ciede2000(tolab(one[i * 3], one[i * 3 + 1], one[i * 3 + 2]),
                           tolab(two[i * 3], two[i * 3 + 1], two[i * 3 + 2]));
    return count ? total / double(count) : 0;
}

// Mean CIEDE2000 between two pictures of the same size.
inline double meandifference(const rgbpicture &one, const rgbpicture &two)
{
    return meanof(one.samples, two.samples, size_t(one.width) * size_t(one.height));
}

// The same after both are blurred.
inline double blurreddifference(const rgbpicture &one, const rgbpicture &two)
{
    return meanof(blurred(one), blurred(two), size_t(one.width) * size_t(one.height));
}

}  // namespace colordifference
