// The .tmp input: a plain series of 482-byte line records, each a 16-bit line
// number (low byte first) and three 160-byte colour planes of packed 4-bit
// values, the high nibble being the left pixel of a pair.
#include "kovrant.h"

#include <cstring>

int16_t numrecords = 400;
int16_t recordno;
uint16_t everyother = 1;
FILE *infile;

uint16_t linebuf[linewidth];
uint8_t record[recordbytes];
int16_t lineno;

static size_t recordgot;   // bytes the last readrecord got
static uint8_t passonerecords[maxrecords][recordbytes];
static uint16_t passonegot[maxrecords];

// A pass is a few large reads instead of a hundred small ones.  The buffer
// stays smaller than the bytes of one pass (at least 200 records), so that
// at the rewind the start of the file is never still in it: pass II always
// reads the file again.
static char inputbuffer[65536];

void bufferinput()
{
    setvbuf(infile, inputbuffer, _IOFBF, sizeof inputbuffer);
}

// One read for the whole record.  A short read keeps what it got at the start
// of the record and leaves the rest as it was, field by field the same as
// four reads of the fields in turn, since they follow each other in the file:
// a file that ends early repeats the end of its last record.
void readrecord()
{
    recordgot = fread_unlocked(record, 1, recordbytes, infile);
    lineno = static_cast<int16_t>(record[0] | record[1] << 8);
}

// What pass I read at each position, byte for byte, and how many bytes each
// read got: pass II must read exactly the same.
void keeprecord(int16_t position)
{
    memcpy(passonerecords[position], record, recordbytes);
    passonegot[position] = static_cast<uint16_t>(recordgot);
}

// The two passes make the same reads, so the same bytes and counts at every
// position mean that they saw the same input.
bool samerecord(int16_t position)
{
    return passonegot[position] == recordgot && memcmp(passonerecords[position], record, recordbytes) == 0;
}

bool recordused(int16_t position)
{
    return everyother == 0 || position % 2 == 0;
}

// The decoding is one loop without branches, which the compiler turns into
// vector code; the counting follows it.
void decodeline(uint16_t count)
{
    for (int i = 0; i < planebytes; i++) {
        uint16_t r = record[redstart + i], g = record[greenstart + i], b = record[bluestart + i];
        linebuf[2 * i] = static_cast<uint16_t>((r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        linebuf[2 * i + 1] = static_cast<uint16_t>((r & 0xF) << 8 | (g & 0xF) << 4 | (b & 0xF));
    }
    if (count)
        for (int x = 0; x < linewidth; x += 2) {
            colorcount[linebuf[x]]++;
            colorcount[linebuf[x + 1]]++;
        }
}

// Same as reading each plane byte with its low nibble as the left pixel.
void swaplinepairs()
{
    for (int x = 0; x < linewidth; x += 2) {
        uint16_t t = linebuf[x];
        linebuf[x] = linebuf[x + 1];
        linebuf[x + 1] = t;
    }
}
