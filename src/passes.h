// The two passes over the records: pass I counts the colours and prints the
// progress, pass II maps every pixel to its palette index in the picture and
// draws it in the preview.
#pragma once

#include "kovrant.h"
#include "preview.h"
#include "records.h"
#include "reduce.h"

constexpr int16_t passok = 0;
constexpr int16_t passreadfailed = 1;   // ferror(input.file) is set
constexpr int16_t passcheckfailed = 3;  // an index out of range, or the input changed

int16_t passone(tmpinput &input, const options &opt, census &counts);
int16_t passtwo(tmpinput &input, const options &opt, const colormap &map, picture &pic, preview &view);
