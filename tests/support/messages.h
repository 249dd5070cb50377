// The program's own texts, as a run prints them: the one copy the tests
// compare against, so that a message changed in the program is changed here
// once.  Some have no line end, as the program prints them.
#pragma once

#include <string>
#include <vector>

namespace messages {

inline const std::string prompt = "Enter the name of the file to convert: ";
inline const std::string passone = "Pass I through the image\n";
inline const std::string passtwo = "Pass II through the image\n";
inline const std::string nodisplay =
    "Unsupported video mode...\nGIF file will be created but not displayed...\n";
inline const std::string previewlost = "Preview lost: the connection to the display was broken\n";
inline const std::string notice = "\tGIF and 'Graphic Interchange Format' are trademarks of\n"
                                  "\t   CompuServe, Incorporated. An H&R Block Company.\n";
inline const std::string checkfailed =
    "Assertion failed: temp < numcolors, file kovrant, line 365\n\nAbnormal program termination\n";

// A GIF that could not be written completely, and the system's reason.
inline std::string writefailed(const std::string &name, const std::string &reason)
{
    return "Error writing: " + name + ": " + reason + "\n";
}

inline std::string lineof(int number)
{
    return "Line #" + std::to_string(number) + "...\n";
}

inline std::string colorsused(int count)
{
    return "The number of colors used is: " + std::to_string(count) + "\n";
}

// Standard output of a run up to the preview's start: the two passes' lines,
// after what came before them (the prompt, say).
inline std::string passes(const std::vector<int> &linenumbers, int colors, const std::string &before = "")
{
    std::string s = before + passone;
    for (int n : linenumbers)
        s += lineof(n);
    return s + colorsused(colors) + passtwo;
}

// The line numbers pass I prints for records numbered 0, 1, 2, ... with the
// default reading: every other record, from the first.
inline std::vector<int> evenrecords(int records = 400)
{
    std::vector<int> v;
    for (int i = 0; i < records; i += 2)
        v.push_back(i);
    return v;
}

}  // namespace messages
