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
int16_t lineno;
uint8_t redplane[planebytes];
uint8_t greenplane[planebytes];
uint8_t blueplane[planebytes];
uint64_t readdigest;

static uint8_t linenobytes[2];

constexpr uint64_t digestbasis = 0xcbf29ce484222325ull;  // FNV-1a's, taken 8 bytes a step
constexpr uint64_t digestprime = 0x100000001b3ull;

void bufferinput()
{
}

void startdigest()
{
    readdigest = digestbasis;
}

// A short read keeps what it got at the start of the field and leaves the rest
// of the field as it was, so a file that ends early repeats its last record.
// The digest covers the bytes and how many each read got: the two passes make
// the same reads, so equal digests mean they saw the same input.
static void readfield(uint8_t *field, size_t size)
{
    size_t got = fread(field, 1, size, infile);
    uint64_t h = readdigest;
    size_t i = 0;
    for (; i + 8 <= got; i += 8) {
        uint64_t word;
        memcpy(&word, field + i, 8);
        h = (h ^ word) * digestprime;
        h ^= h >> 29;
    }
    for (; i < got; i++)
        h = (h ^ field[i]) * digestprime;
    readdigest = (h ^ got) * digestprime;
}

void readrecord()
{
    readfield(linenobytes, 2);
    lineno = static_cast<int16_t>(linenobytes[0] | linenobytes[1] << 8);
    readfield(redplane, planebytes);
    readfield(greenplane, planebytes);
    readfield(blueplane, planebytes);
}

bool recordused(int16_t position)
{
    return everyother == 0 || position % 2 == 0;
}

void decodeline(uint16_t count)
{
    uint16_t *out = linebuf;
    for (int i = 0; i < planebytes; i++) {
        uint16_t r = redplane[i], g = greenplane[i], b = blueplane[i];
        uint16_t left = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        uint16_t right = (r & 0xF) << 8 | (g & 0xF) << 4 | (b & 0xF);
        *out++ = left;
        *out++ = right;
        if (count) {
            colorcount[left]++;
            colorcount[right]++;
        }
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
