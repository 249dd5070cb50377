// The result codes: their numbers, which programs built against the header
// keep, and gifstrerror's line for each, for any other value too.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gifout.h"

namespace {

// One row of the table: result takes its value from the header's constant, number is the same
// value written out by hand, so a constant renumbered in the header no longer matches its row.
struct code {
    int16_t result;
    int16_t number;
    const char *says;   // a word the line must hold: what is wrong
};

// The numbers run from -2 to -32 without a gap, and -1 is no code. A new code -33 would need a row
// here and its removal from the unknown values tried at the end of the test.
const code codes[] = {
    {gifok, 0, "success"},
    {gifnomemory, -2, "memory"},
    {gifbadcodesize, -3, "bitsperpixel"},
    {gifwritefailed, -4, "write"},
    {gifbadpicture, -5, "range"},
    {gifnullargument, -6, "null"},
    {gifnullwriter, -7, "writer"},
    {gifnullpixels, -8, "pixels"},
    {gifbadsize, -9, "width"},
    {gifbadcolorres, -10, "colorres"},
    {gifbadinterlace, -11, "interlace"},
    {gifnocolormap, -12, "colormap"},
    {gifstraycolormap, -13, "colormap"},
    {gifnocolortable, -14, "colour table"},
    {gifbadbackground, -15, "background"},
    {gifbadloops, -16, "loops"},
    {gifbadoptimize, -17, "optimize"},
    {gifoutsidescreen, -18, "outside the screen"},
    {gifnotwholescreen, -19, "whole screen"},
    {gifbaddisposal, -20, "disposal"},
    {gifbadtransparency, -21, "transparency"},
    {gifbadtransparentindex, -22, "transparentindex"},
    {gifbadmaxcolors, -23, "maxcolors"},
    {gifbaddither, -24, "dither"},
    {gifbadchannels, -25, "channels"},
    {gifbadnumcolors, -26, "numcolors"},
    {gifnotransparentroom, -27, "transparent"},
    {gifbadkeep, -28, "keep"},
    {gifbadthreshold, -29, "threshold"},
    {gifbadquality, -30, "quality"},
    {gifbadframesize, -31, "size"},
    {gifbadlookahead, -32, "lookahead"},
};

TEST(Results, EachCodeKeepsItsNumberAndHasALineOfItsOwn)
{
    // Kept as a string, so that later comparisons are of text and not of pointers.
    const std::string unknown = gifstrerror(1);
    EXPECT_NE(unknown.find("not a gifout result"), std::string::npos) << unknown;
    std::set<std::string> lines;
    for (const code &c : codes) {
        EXPECT_EQ(c.result, c.number) << c.says;
        const char *line = gifstrerror(c.result);
        // Stops the test on null, which the string and strstr below could not take.
        ASSERT_NE(line, nullptr) << c.number;
        EXPECT_NE(std::string(line), unknown) << c.number;
        // The match is case-sensitive. Two rows share "colormap", so this check alone would let
        // them have the same line.
        EXPECT_NE(std::strstr(line, c.says), nullptr) << c.number << ": " << line;
        EXPECT_EQ(std::strchr(line, '\n'), nullptr) << c.number;
        // insert gives false in second when an equal line is already in the set.
        EXPECT_TRUE(lines.insert(line).second) << c.number << " says what another code says: " << line;
    }
    // Any other value, a callback's own code among them.
    for (int16_t other : {int16_t(-1), int16_t(1), int16_t(-33), int16_t(-99), int16_t(-100), int16_t(INT16_MIN),
                          int16_t(INT16_MAX)})
        EXPECT_EQ(std::string(gifstrerror(other)), unknown) << other;
}

}  // namespace
