// Shared tables of a conversion run and the few declarations between the
// driver, the record reader, the colour reduction, the preview and the two
// callbacks handed to the GIF writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int16_t linewidth = 320;          // pixels per input line and picture row
constexpr int16_t pictureheight = 200;      // rows of the picture
constexpr int16_t planebytes = 160;         // bytes of one packed 4-bit colour plane
constexpr int16_t recordbytes = 2 + 3 * planebytes;  // 482
constexpr int16_t numcolorvalues = 4096;    // 12-bit colours
constexpr uint16_t maxpalette = 256;
constexpr uint16_t countedpixels = 64000;   // pixels counted in pass I, and the size of framebuf
constexpr int16_t maxrecords = 400;         // records read in a pass, at most

// Every table is static, zero at start and lives for the whole run.
extern uint16_t linebuf[linewidth];
extern uint16_t colorcount[numcolorvalues];  // pixel counts in pass I, then the colour-to-index map
extern uint16_t colorused[numcolorvalues];   // 1 = present and kept, 0 = absent or dropped
extern uint16_t numcolors;
extern uint8_t palette[maxpalette * 3];      // kept colours as 4-bit red, green, blue
extern uint8_t framebuf[countedpixels];      // palette indices, row by row: y * 320 + x

extern int16_t numrecords;
extern int16_t recordno;
extern uint16_t everyother;
extern uint16_t previewon;
extern FILE *infile;

// records.cpp: the 482-byte line records of the .tmp file.
constexpr int16_t redstart = 2;             // where the planes start in a record
constexpr int16_t greenstart = redstart + planebytes;
constexpr int16_t bluestart = greenstart + planebytes;
extern uint8_t record[recordbytes];          // the record read last: line number, red, green, blue planes
extern int16_t lineno;

void bufferinput();   // the read buffer of infile, set before its first read
void readrecord();
void keeprecord(int16_t position);   // pass I: what the last read got, for pass II to compare
bool samerecord(int16_t position);   // pass II: the last read got what pass I got there
bool recordused(int16_t position);
void decodeline(uint16_t count);
void swaplinepairs();

// passes.cpp: the two passes over infile.  Pass I prints the progress line
// of every used record; pass II fills framebuf and draws the preview.
constexpr int16_t passok = 0;
constexpr int16_t passreadfailed = 1;   // ferror(infile) is set
constexpr int16_t passcheckfailed = 3;  // an index out of range, or the input changed
extern uint16_t swappairs;
int16_t passone();
int16_t passtwo();

// reduce.cpp: colour census and palette reduction.
void startcensus();
uint16_t countdistinct();
void dropleastused(uint16_t howmany);
void buildpalette();
void mapdropped();

// preview.cpp: the on-screen preview, drawn through the display layer.
void startpreview();
void previewentry(int16_t index, uint16_t color);
void previewpixel(uint16_t index, int16_t x, int16_t y);
void endpreview();
void closepreview();   // restores the start-up display on an error exit
void guardstdio();     // opens /dev/null on a closed descriptor 0, 1 or 2

// callbacks.cpp: the whole GIF of framebuf and palette, made in memory.
int16_t encodegif(std::vector<uint8_t> &gif);  // gifok, or the writer's negative error code
