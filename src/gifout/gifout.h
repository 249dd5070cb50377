/* gifout: a self-contained GIF encoder, for C and C++.
 *
 * Three ways in.  writegif takes one picture one pixel at a time from a pixel
 * source and gives out the stream one byte at a time through a byte sink.
 * writegifpicture takes a whole picture in memory and hands the stream to a
 * writer in large runs of bytes.  Both write the same GIF87a bytes for the
 * same pixels: signature, logical screen descriptor, global colour table, one
 * image descriptor, the LZW image data and the trailer.  gifbegin,
 * gifaddframe and gifend write a stream of frames (an animation, transparent
 * pixels, local colour tables, a loop count), and with optimize set the
 * smallest stream they find that shows exactly the frames given.
 *
 * The library prints nothing and keeps no state between calls: every call
 * (or every stream) allocates its own memory and frees it when it is done, so
 * any number of threads may write at once.
 */
#ifndef GIFOUT_H
#define GIFOUT_H

#include <stddef.h>
#include <stdint.h>

/* The library's version; the build keeps it equal to the project's. */
#define GIFOUT_VERSION_MAJOR 2
#define GIFOUT_VERSION_MINOR 0
#define GIFOUT_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Results.  Every call returns gifok or a code below that says what is wrong
 * (gifstrerror gives it as a line of English).  A refused call writes
 * nothing; a stream goes on after a refused frame.  The library's own codes
 * lie in -2 .. -99 (those not listed are kept for later versions); a
 * callback's own non-zero code passes up unchanged as well, so a callback
 * whose codes must be told apart from these uses others.  A field's value
 * outside its range is refused, never taken for something near it, so that
 * a later version may give such values a meaning. */
enum gifresult {
    gifok = 0,                   /* done */
    gifnomemory = -2,            /* no memory, or a size the machine's address space cannot hold */
    gifbadcodesize = -3,         /* bitsperpixel out of range: 1..8 for a picture, 0..8 for a screen or frame */
    gifwritefailed = -4,         /* a byte was not written (for byte sinks and writers to use) */
    gifbadpicture = -5,          /* 1.x's one code for every refusal; no call of 2.0 gives it */
    gifnullargument = -6,        /* a null picture, screen, frame, stream or output pointer */
    gifnullwriter = -7,          /* a null writer, byte sink or pixel source */
    gifnullpixels = -8,          /* a null pixels (or samples) pointer in the struct */
    gifbadsize = -9,             /* width or height outside 1..32767 */
    gifbadcolorres = -10,        /* colorres outside 0..8 */
    gifbadinterlace = -11,       /* interlace neither 0 nor 1 */
    gifnocolormap = -12,         /* bitsperpixel says there is a colour table, but colormap is null */
    gifstraycolormap = -13,      /* a colormap with bitsperpixel 0, which says there is none */
    gifnocolortable = -14,       /* a frame without a local table on a screen without a global one */
    gifbadbackground = -15,      /* background outside the global table (0..255 without one) */
    gifbadloops = -16,           /* loops outside -1..65535 */
    gifbadoptimize = -17,        /* optimize neither 0 nor 1 */
    gifoutsidescreen = -18,      /* the frame reaches outside the screen */
    gifnotwholescreen = -19,     /* an optimised stream's frame is not the whole screen */
    gifbaddisposal = -20,        /* disposal outside 0..3 */
    gifbadtransparency = -21,    /* transparency neither 0 nor 1 */
    gifbadtransparentindex = -22, /* transparentindex outside the frame's colour table */
    gifbadmaxcolors = -23,       /* maxcolors outside 2..256 */
    gifbaddither = -24,          /* dither neither 0 nor 1 */
    gifbadchannels = -25         /* channels neither 3 nor 4 */
};

/* A short line of English for a result: for every code above, and a line
 * saying the code is not one of the library's for any other value.  The
 * text is static; it never changes and needs no freeing. */
const char *gifstrerror(int16_t result);

/* Returns the next pixel's colour index, rows top to bottom, each row left to
 * right; -1 after the last pixel; any other negative value is an error code
 * that ends the stream and becomes the result of writegif. */
typedef int16_t (*pixelsource)(void);

/* Takes one byte value 0..255; returns 0 when it was accepted, any other value
 * is an error code that ends the stream and becomes the result of writegif. */
typedef int16_t (*bytesink)(int16_t byte);

/* Writes signature, logical screen descriptor, global colour table (when
 * colormap is not null: 2^bitsperpixel entries of red, green, blue), one image
 * descriptor, the LZW image data and the trailer.
 *
 * bitsperpixel is 1..8 (else gifbadcodesize, before any byte); it sizes the
 * colour table and is the initial code size (1 counts as 2).  colorres is
 * 0..8; 0 writes a colour resolution of 8 in the screen descriptor.  With
 * scale set, colour values 0 .. 2^colorres - 1 are stretched to 0..255
 * (v * 255 / (2^colorres - 1), rounded down); with colorres 0, or scale 0,
 * they are written unscaled.
 * Only bit 0 of interlace counts; the source delivers the rows in the order
 * the image data holds them (for an interlaced image, interlaced order), and
 * the image data holds exactly what it delivers before its -1.  A pixel value
 * keeps its low bitsperpixel bits, so the data always decodes against its own
 * colour table.
 *
 * A null source or sink is gifnullwriter, before any byte.  Returns 0 or the
 * first non-zero code met; nothing is written after a failure, and what the
 * sink accepted before it stays written. */
int16_t writegif(pixelsource source, bytesink sink, int16_t width, int16_t height,
                 int16_t colorres, int16_t interlace, int16_t bitsperpixel,
                 int16_t scale, const uint8_t *colormap);

/* A picture in memory.  Every field left 0 is the plain choice: a colour
 * resolution of 8 with the values written as given, rows not interlaced,
 * no global colour table; only the size, bitsperpixel and pixels must be
 * given. */
typedef struct gifpicture {
    int16_t width, height;       /* 1 .. 32767 */
    int16_t colorres;            /* 0 .. 8; 0 = a colour resolution of 8, values written unscaled */
    int16_t interlace;           /* 0: rows in order; 1: interlaced (rows are always given top to bottom) */
    int16_t bitsperpixel;        /* 1 .. 8 */
    int16_t scale;               /* 0: values written unscaled; non-zero: values 0 .. 2^colorres - 1 stretched to 0..255 */
    const uint8_t *colormap;     /* 2^bitsperpixel red, green, blue triples, or NULL for no table */
    const uint8_t *pixels;       /* width * height colour indices, rows top to bottom */
} gifpicture;

/* Takes count bytes of the stream; returns 0 when all were written.  Any other
 * value ends the stream and becomes the result of writegifpicture (a value
 * that an int16_t cannot hold becomes gifwritefailed). */
typedef int (*gifwriter)(void *context, const uint8_t *bytes, size_t count);

/* Writes the stream writegif would write for the same pixels, handing it to
 * write in runs of many bytes (whole sub-blocks or more), with context as the
 * writer's first argument.  With interlace 1 it puts the rows in interlaced
 * order itself, so the file decodes to the picture as given.  With scale set,
 * a colour value above 2^colorres - 1 is written as 255.
 *
 * Before any byte: gifnullargument (no picture), gifnullwriter (no writer),
 * gifbadcodesize, gifbadsize, gifbadcolorres, gifbadinterlace, gifnullpixels,
 * gifnomemory.  Returns 0 or the first non-zero code met; nothing is written
 * after a failure. */
int16_t writegifpicture(const gifpicture *picture, gifwriter write, void *context);

/* A stream of frames.  Colour values are 8-bit and written unscaled.  A
 * field left 0 is the plain choice: no global table, background 0, a loop
 * for ever, frames written as given. */
typedef struct gifscreen {
    int16_t width, height;       /* the logical screen, 1 .. 32767 */
    int16_t bitsperpixel;        /* global colour table of 2^bitsperpixel entries, 1 .. 8; 0 = none */
    const uint8_t *colormap;     /* its 8-bit red, green, blue triples (NULL with bitsperpixel 0) */
    int16_t background;          /* background colour index, within the global table */
    int32_t loops;               /* 0: a loop block that plays for ever; 1 .. 65535: one that repeats that
                                    many times after the first showing; -1: no loop block, played once */
    int16_t optimize;            /* 0: frames written as given; 1: every frame is a whole screen and the
                                    library writes only what changed */
} gifscreen;

/* One frame.  A field left 0 is the plain choice: the global table, no
 * interlace, no delay, disposal not given, no transparent pixel. */
typedef struct gifframe {
    int16_t left, top, width, height;  /* the frame's place on the screen; width and height 1 .. 32767 */
    int16_t bitsperpixel;        /* local colour table of 2^bitsperpixel entries, 1 .. 8; 0 = the global one */
    const uint8_t *colormap;     /* the local table's triples, or NULL with bitsperpixel 0 */
    const uint8_t *pixels;       /* width * height colour indices, rows top to bottom */
    int16_t interlace;           /* 0 or 1 */
    uint16_t delay;              /* hundredths of a second before the next frame */
    int16_t disposal;            /* 0 not given, 1 leave in place, 2 restore to background, 3 restore to previous */
    int16_t transparency;        /* 0: no pixel is transparent; 1: the pixels of value transparentindex are */
    int16_t transparentindex;    /* with transparency 1, the index shown as transparent, within the table */
} gifframe;

typedef struct gifstream gifstream;

/* Starts a stream: checks the screen (gifnullargument, gifnullwriter,
 * gifbadsize, gifbadcodesize, gifnocolormap, gifstraycolormap,
 * gifbadbackground, gifbadloops, gifbadoptimize), allocates the stream
 * (gifnomemory) and sets *stream, or sets it to NULL on a failure.  Nothing
 * is written yet: the signature and the screen go out with the first frame
 * written, as GIF87a when the stream has no extension block before that
 * frame's image (a loop block, or a control block for a delay, a disposal or
 * a transparent index), else as GIF89a.  (A later frame's control block in a
 * GIF87a stream is still written; decoders read it.)
 *
 * Pictures are composed as browsers show them: the screen starts
 * transparent, a frame's transparent pixels leave what is under them, and
 * disposal 2 restores the frame's rectangle to transparent. */
int16_t gifbegin(gifstream **stream, const gifscreen *screen, gifwriter write, void *context);

/* Writes one frame, with a graphic control block before it when it has a
 * delay, a disposal or a transparent index.  Pixel values keep their low
 * bitsperpixel bits.  A frame refused (gifnullargument, gifnullpixels,
 * gifbadsize, gifbadcodesize, gifnocolormap, gifstraycolormap,
 * gifnocolortable, gifoutsidescreen, gifnotwholescreen, gifbadinterlace,
 * gifbaddisposal, gifbadtransparency, gifbadtransparentindex) writes nothing
 * of that frame; the stream goes on.
 *
 * With the screen's optimize set, each frame is the whole screen (left and
 * top 0, the screen's size; its disposal is not used) and the library writes
 * the smallest stream it finds whose composed pictures are exactly the frames
 * given: only the rectangle that changed, unchanged pixels as a transparent
 * index where that is shorter, a frame identical to the one before merged into
 * it by adding its delay (up to 65535), the disposals of its own choosing.  It
 * holds one frame back until it has seen the next one, or until gifend.
 *
 * A writer's non-zero result, or no memory, ends the stream: that call and
 * every later one return it, and nothing more is written. */
int16_t gifaddframe(gifstream *stream, const gifframe *frame);

/* Writes the frame held back, the signature and screen when no frame was
 * written, and the trailer; returns 0 or the stream's first failure.  Always
 * frees the stream (a null stream is gifnullargument). */
int16_t gifend(gifstream *stream);

/* True colour in.  gifquantize turns an RGB or RGBA picture into what
 * writegifpicture takes: a colour table and a colour index for each pixel. */
typedef struct gifrgb {
    int16_t width, height;     /* 1 .. 32767 */
    int16_t channels;          /* 3: red, green, blue; 4: red, green, blue, alpha */
    const uint8_t *samples;    /* width * height * channels bytes, rows top to bottom */
} gifrgb;

/* Chooses at most maxcolors colours (2 .. 256) for the picture, writes them to colormap (3 bytes each) and
 * their number to numcolors, and the index of each pixel to pixels (width * height bytes).  dither 0: every
 * pixel gets its nearest colour; 1: error diffusion.  With 4 channels, a pixel whose alpha is below 128 gets
 * the index numcolors - 1, which is then the transparent colour (its triple 0, 0, 0).
 *
 * colormap has room for maxcolors triples; the entries from numcolors on are
 * set to 0, 0, 0.  A picture of at most maxcolors distinct colours (its
 * transparent pixels counted as one) is kept exactly, whatever dither says:
 * its colours in increasing order of red, green, blue, then the transparent
 * entry.  The last entry is the transparent one only when some pixel is
 * transparent.  The same input always gives the same output.
 *
 * Returns 0; gifnomemory; or, with nothing written, gifnullargument (a null
 * picture, colormap, numcolors or pixels), gifnullpixels (null samples),
 * gifbadsize, gifbadchannels, gifbadmaxcolors (outside 2..256) or
 * gifbaddither (neither 0 nor 1).  After a failure the outputs hold nothing useful,
 * but nothing is written past their sizes. */
int16_t gifquantize(const gifrgb *picture, int16_t maxcolors, int16_t dither,
                    uint8_t *colormap, int16_t *numcolors, uint8_t *pixels);

/* Video: many true-colour frames in, one animation out.
 *
 * gifpalettebegin, gifpaletteadd and gifpaletteend make one palette for
 * many frames from a histogram fed a frame at a time; gifremap maps a
 * picture onto a given palette, keeping, when asked, the index of every
 * pixel whose colour has not changed visibly since that index was chosen;
 * gifvideobegin, gifvideoframe and gifvideoend join them over an optimised
 * stream: RGB or RGBA frames in, a quality setting, and the stream chooses
 * the palette, the dithering, the transparency and what to write of each
 * frame.  Every index is decided in integer arithmetic, so the same frames
 * give the same bytes on every target. */
enum gifvideoresult {
    gifbadnumcolors = -26,       /* numcolors outside 1..256 (1..255 for a video's palette) */
    gifnotransparentroom = -27,  /* a transparent pixel, and no entry left after the palette for it */
    gifbadkeep = -28,            /* keep neither 0 nor 1, or 1 without a reference */
    gifbadthreshold = -29,       /* threshold outside 0..10000 */
    gifbadquality = -30,         /* quality outside 0..100 */
    gifbadframesize = -31,       /* a frame not of the size the video began with */
    gifbadlookahead = -32        /* lookahead outside 0..1000 */
};

/* A palette being made.  It holds a histogram of 64 x 64 x 64 cells (4 MiB)
 * and the first 256 distinct colours met, whatever the frames' number or
 * size: memory does not grow with the frames. */
typedef struct gifpalette gifpalette;

/* Allocates the histogram (gifnullargument, gifnomemory) and sets *palette,
 * or sets it to NULL on a failure. */
int16_t gifpalettebegin(gifpalette **palette);

/* Counts a frame's opaque pixels (alpha 128 and up; every pixel with 3
 * channels): gifnullargument, gifnullpixels, gifbadsize, gifbadchannels.
 * Every pixel counts alike; past 2^30 pixels in a cell all counts are
 * halved, so any number of frames may be added. */
int16_t gifpaletteadd(gifpalette *palette, const gifrgb *frame);

/* Writes at most maxcolors (2 .. 256) colours to colormap (3 bytes each,
 * maxcolors triples; the entries from numcolors on 0, 0, 0) and their
 * number to numcolors, and frees the palette (always, even when it refuses:
 * gifnullargument, gifbadmaxcolors).  When the frames held at most maxcolors
 * distinct colours they are the palette, exactly, in increasing order of
 * red, green, blue; otherwise the histogram's cells are cut into boxes and
 * refined as gifquantize does (gifnomemory when that cannot get its 9 MiB
 * of tables).  No frame, or only transparent pixels: numcolors 1, black. */
int16_t gifpaletteend(gifpalette *palette, int16_t maxcolors, uint8_t *colormap, int16_t *numcolors);

/* How gifremap maps a picture onto a palette.  A field left 0 is the plain
 * choice: the nearest colour for every pixel, no dithering, no reference. */
typedef struct gifmapping {
    const uint8_t *colormap;     /* numcolors red, green, blue triples */
    int16_t numcolors;           /* 1 .. 256; a transparent pixel (alpha below 128) gets the index numcolors */
    int16_t dither;              /* 0: each pixel its nearest colour; 1: error diffusion (serpentine
                                    Floyd-Steinberg, the error damped and limited as gifquantize's) */
    uint8_t *reference;          /* NULL, or width * height * channels bytes: the samples that the indices
                                    in pixels were chosen for, brought up to date by the call */
    int16_t keep;                /* 0: every pixel mapped afresh (and, with a reference, every sample
                                    copied to it); 1: a pixel whose sample is within threshold of its
                                    reference keeps the index that pixels holds, every other pixel is
                                    mapped and its reference becomes its sample */
    int16_t threshold;           /* with keep: the largest change kept, as CIELAB distance (CIE76) in
                                    hundredths, 0 .. 10000; 0 keeps exactly unchanged samples alone */
} gifmapping;

/* Maps picture onto m's palette, an index per pixel into pixels (width *
 * height bytes, rows top to bottom).  Nearest is by squared distance in
 * CIELAB, exact (of equally near colours the lowest index), as gifquantize
 * maps.  A transparent pixel stays unchanged while it stays transparent.
 * Under dithering a kept pixel passes on its own error alone, so that a
 * still area under changing ones stays as it was.  Refused, with nothing
 * written: gifnullargument (picture, m or pixels), gifnullpixels,
 * gifbadsize, gifbadchannels, gifnocolormap, gifbadnumcolors, gifbaddither,
 * gifbadkeep, gifbadthreshold, gifnotransparentroom (a transparent pixel
 * with 256 colours); gifnomemory.  Memory: 330 KiB of search tables,
 * 420 KiB of caches and two rows of errors, whatever the picture's size. */
int16_t gifremap(const gifrgb *picture, const gifmapping *m, uint8_t *pixels);

/* A video stream.  A field left 0 is the plain choice: quality 90, 255
 * colours (the index after them left free, so that the optimiser can write
 * unchanged pixels as transparent), dithering as the quality decides, a
 * loop for ever, a palette made from the first 32 frames. */
typedef struct gifvideosettings {
    int16_t width, height;       /* every frame's size, 1 .. 32767 */
    int16_t quality;             /* 1 .. 100 (0: 90).  100: a pixel keeps its index only while its
                                    colour is exactly unchanged; below, while it changes by less than
                                    (100 - quality) / 5 + 1/2 units of CIELAB distance */
    int16_t maxcolors;           /* colours of the palette made, 2 .. 255 (0: 255) */
    int16_t dither;              /* 0: as the quality decides (dithered from 20 up); 1: dithered;
                                    2: not dithered */
    int32_t loops;               /* as gifscreen's */
    const uint8_t *colormap;     /* a palette to use (gifpaletteend's, say), or NULL for one made from the
                                    first frames */
    int16_t numcolors;           /* its colours, 1 .. 255 (0 with no colormap) */
    int16_t lookahead;           /* frames held to make the palette, 1 .. 1000 (0: 32) */
} gifvideosettings;

typedef struct gifvideo gifvideo;

/* Starts a video: checks the settings (gifnullargument, gifnullwriter,
 * gifbadsize, gifbadquality, gifbadmaxcolors, gifbaddither, gifbadloops,
 * gifnocolormap, gifstraycolormap, gifbadnumcolors, gifbadlookahead),
 * allocates it (gifnomemory) and sets *video, or sets it to NULL.
 *
 * A video that makes its own palette watches how well each frame fits it
 * (the mean CIELAB distance of a sample of its pixels to their nearest
 * colours): a frame that fits more than four times worse than the frames
 * the palette was made of, and by more than 3 units, starts a scene, whose
 * first lookahead frames are held and counted for a palette of its own,
 * written as the local table of each of its frames.  A palette given is
 * kept for every frame.
 *
 * Memory: an optimised stream (six bytes a pixel), five bytes a pixel of
 * reference and indices, 750 KiB of search tables and caches and, making
 * its own palettes, lookahead frames of 4 bytes a pixel and the 4 MiB
 * histogram while a palette is made. */
int16_t gifvideobegin(gifvideo **video, const gifvideosettings *settings, gifwriter write, void *context);

/* Adds a frame (its own channels, 3 or 4: alpha below 128 is transparent)
 * shown for delay hundredths of a second: gifnullargument, gifnullpixels,
 * gifbadframesize, gifbadchannels, or a failure of the stream (gifnomemory,
 * a writer's code), which ends it.  Until its scene's palette is known the
 * frame is copied and held; the frames may be freed or reused as soon as
 * the call returns. */
int16_t gifvideoframe(gifvideo *video, const gifrgb *frame, uint16_t delay);

/* Writes the frames held and the trailer, returns 0 or the video's first
 * failure, and always frees the video (a null video is gifnullargument). */
int16_t gifvideoend(gifvideo *video);

#ifdef __cplusplus
}
#endif

#endif /* GIFOUT_H */
