// True-colour pictures for the quantizer's tests, example and benchmark:
// binary PPM files read and written, and the photos that Debian's
// python3-skimage installs, read through netpbm's converters (they are not
// in the repository: their licences differ).
#pragma once

#include "runprogram.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colordifference.h"

namespace photos {

using colordifference::rgbpicture;

// A P6 file of maxval 255; false for anything else.
inline bool readppm(FILE *in, rgbpicture &p)
{
    int width = 0, height = 0, maxval = 0;
    if (std::fscanf(in, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 || width < 1 ||
        height < 1 || std::fgetc(in) == EOF)
        return false;
    p.width = width, p.height = height;
    p.samples.resize(size_t(width) * size_t(height) * 3);
    return std::fread(p.samples.data(), 1, p.samples.size(), in) == p.samples.size();
}

inline bool writeppm(const std::string &path, const rgbpicture &p)
{
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%d %d\n255\n", p.width, p.height);
    bool ok = std::fwrite(p.samples.data(), 1, p.samples.size(), out) == p.samples.size();
    return std::fclose(out) == 0 && ok;
}

// KOVRANT_PHOTOS in the environment, else the folder the build found
// (PHOTOFOLDER, from the package's list of files).
inline const char *photofolder()
{
    const char *folder = std::getenv("KOVRANT_PHOTOS");
#ifdef PHOTOFOLDER
    return folder ? folder : PHOTOFOLDER;
#else
    return folder ? folder : "";
#endif
}

// The photo named (e.g. "astronaut.png"), or an empty picture when it or its
// converter is missing.
inline rgbpicture loadphoto(const std::string &name)
{
    rgbpicture p;
    std::string path = std::string(photofolder()) + "/" + name;
    if (FILE *probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        return p;
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    runresult r = runprogram(png ? "/usr/bin/pngtopnm" : "/usr/bin/jpegtopnm", {path});
    if (r.status != 0 || r.out.empty())
        return p;
    if (FILE *in = fmemopen(r.out.data(), r.out.size(), "rb")) {
        if (!readppm(in, p))
            p = {};
        std::fclose(in);
    }
    return p;
}

// The photo set: colour photos of 0.1 to 2 megapixels.
inline const std::vector<std::string> &photonames()
{
    static const std::vector<std::string> names = {"astronaut.png", "chelsea.png",   "coffee.png",
                                                   "rocket.jpg",    "motorcycle_left.png", "retina.jpg",
                                                   "hubble_deep_field.jpg", "ihc.png"};
    return names;
}

}  // namespace photos
