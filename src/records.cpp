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
static uint64_t passonesums[maxrecords];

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

// A digest of the last read: the count it got, the line number and the 60
// 8-byte words of the planes, each weighted by an odd number of its own, so
// that a change of any one of them always shows.  The terms are independent,
// not a chain, so the digest of a record costs little more than reading it.
static uint64_t recordsum()
{
    uint64_t sum = recordgot * 0x9E3779B97F4A7C15ull + (record[0] | record[1] << 8);
    for (int k = 0; k < 3 * planebytes / 8; k++) {
        uint64_t word;
        memcpy(&word, record + redstart + 8 * k, 8);
        sum += word * uint64_t(2 * k + 3);
    }
    return sum;
}

void keeprecord(int16_t position)
{
    passonesums[position] = recordsum();
}

// The two passes make the same reads, so the same bytes and counts at every
// position mean that they saw the same input.
bool samerecord(int16_t position)
{
    return passonesums[position] == recordsum();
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
