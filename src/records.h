// The .tmp input: a plain series of 482-byte line records, each a 16-bit line
// number (low byte first) and three 160-byte colour planes of packed 4-bit
// values, the high nibble being the left pixel of a pair.
#pragma once

#include "kovrant.h"

#include <cstddef>
#include <cstdio>

constexpr int16_t redstart = 2;             // where the planes start in a record
constexpr int16_t greenstart = redstart + planebytes;
constexpr int16_t bluestart = greenstart + planebytes;

// The file being read, the record read last, and what pass I read at every
// position, which pass II must read again byte for byte.
struct tmpinput {
    FILE *file = nullptr;
    uint8_t record[recordbytes] = {};   // a short read leaves the rest as it was
    size_t got = 0;                     // bytes the last read got
    int16_t lineno = 0;
    uint8_t passone[maxrecords][recordbytes];   // written before they are read
    uint16_t passonegot[maxrecords];
    char buffer[65536];                 // the stream's read buffer
};

void bufferinput(tmpinput &input);     // before the first read of input.file
void readrecord(tmpinput &input);
void keeprecord(tmpinput &input, int16_t position);       // pass I
bool samerecord(const tmpinput &input, int16_t position); // pass II
int16_t recordsread(const options &opt);                  // in each pass
bool recordused(const options &opt, int16_t position);
void decodeline(const uint8_t *__restrict record, uint16_t *__restrict line);   // 482 bytes into 320 colours
void swaplinepairs(uint16_t line[linewidth]);
