// Reading the line records and decoding them into 12-bit colours.
#include "records.h"

#include <cstring>

// A pass is a few large reads instead of a hundred small ones.  The buffer
// stays smaller than the bytes of one pass (at least 200 records), so that
// at the rewind the start of the file is never still in it: pass II always
// reads the file again.
void bufferinput(tmpinput &input)
{
    setvbuf(input.file, input.buffer, _IOFBF, sizeof input.buffer);
}

// One read for the whole record.  A short read keeps what it got at the start
// of the record and leaves the rest as it was, field by field the same as
// four reads of the fields in turn, since they follow each other in the file:
// a file that ends early repeats the end of its last record.
void readrecord(tmpinput &input)
{
    input.got = fread_unlocked(input.record, 1, recordbytes, input.file);
    input.lineno = static_cast<int16_t>(input.record[0] | input.record[1] << 8);
}

void keeprecord(tmpinput &input, int16_t position)
{
    memcpy(input.passone[position], input.record, recordbytes);
    input.passonegot[position] = static_cast<uint16_t>(input.got);
}

// The two passes make the same reads, so the same bytes and counts at every
// position mean that they saw the same input.
bool samerecord(const tmpinput &input, int16_t position)
{
    return input.passonegot[position] == input.got &&
           memcmp(input.passone[position], input.record, recordbytes) == 0;
}

int16_t recordsread(const options &opt)
{
    return opt.allrecords ? 200 : maxrecords;
}

bool recordused(const options &opt, int16_t position)
{
    return opt.allrecords || position % 2 == 0;
}

// One loop without branches, which the compiler turns into vector code: the
// record and the line are never the same memory.
void decodeline(const uint8_t *__restrict record, uint16_t *__restrict line)
{
    for (int i = 0; i < planebytes; i++) {
        uint16_t r = record[redstart + i], g = record[greenstart + i], b = record[bluestart + i];
        line[2 * i] = static_cast<uint16_t>((r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        line[2 * i + 1] = static_cast<uint16_t>((r & 0xF) << 8 | (g & 0xF) << 4 | (b & 0xF));
    }
}

// Same as reading each plane byte with its low nibble as the left pixel.
void swaplinepairs(uint16_t line[linewidth])
{
    for (int x = 0; x < linewidth; x += 2) {
        uint16_t t = line[x];
        line[x] = line[x + 1];
        line[x + 1] = t;
    }
}
