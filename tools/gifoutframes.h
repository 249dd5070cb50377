// Frames for the gifout tool: PNG, PNM (P5, P6) and PAM (P7) pictures read
// from a descriptor, one after another, so that a file holds one and a pipe
// any number of them back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A picture as gifrgb takes it: 3 channels, or 4 where it has alpha.
struct framepicture {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
};

// Bytes of a descriptor through a buffer of its own, so that nothing is
// read past a frame that the next frame needs.
struct framereader {
    int fd = -1;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
    size_t at = 0, end = 0;
    bool ended = false;          // the descriptor said end of file
};

// The largest side a GIF holds.
constexpr int mostside = 32767;

enum class frameread { picture, end, problem };

// Reads the next picture: picture, end (the input ended before its first
// byte), or problem with why in problem (a truncated file, a picture too
// large for a GIF, something that is no picture, a read error).
frameread readframe(framereader &in, framepicture &frame, std::string &problem);
