// The GIF of a converted picture, made whole in memory by gifout.
#pragma once

#include "kovrant.h"
#include "reduce.h"

#include <cstdint>
#include <vector>

int16_t encodegif(const picture &pic, const colormap &map, std::vector<uint8_t> &gif);  // gifok, or gifout's error
