# The video benchmark's measurer.
#
#   measure.py measure CLIP STRIDE GIF...  one JSON line per GIF (and one for
#                                          the source) on standard output
#   measure.py table FOLDER                the Markdown tables of a run
#   measure.py selftest                    checks the measuring on small
#                                          made-up clips
#
# A GIF is decoded with Pillow and its frames composed as a browser shows
# them (each frame over what its predecessor's disposal left), then laid on
# the source's time line: source frame k (25 frames a second) is compared
# with the GIF frame on screen in the middle of k's 40 ms, so encoders that
# merge repeated frames into a longer delay are measured fairly.  A delay of
# 0 or 10 ms is shown for 100 ms, as browsers do.
#
# Figures, each a mean over pixels:
#   ciede    CIEDE2000 between decoded and source frames, every STRIDE-th
#            frame (the first included)
#   blurred  the same after a Gaussian blur of sigma 1 pixel of both, done
#            in linear light (the error a viewer sees when dithering mixes
#            neighbouring colours)
#   flicker  CIEDE2000 between consecutive decoded frames over the pixels
#            that did not change in the source (in its clean/ frames, before
#            camera noise, when the clip has them), every pair of frames
#   changed  the share of those pixels whose decoded colour changed at all
import glob
import json
import os
import sys
import tempfile

import numpy
from PIL import Image
from scipy import ndimage
from skimage.color import deltaE_ciede2000, rgb2lab

PERIOD_MS = 40


def lab(rgb):
    """Lab of an array of 8-bit sRGB pixels (any shape ending in 3)."""
    return rgb2lab(rgb.reshape(-1, 1, 3) / 255.0).reshape(rgb.shape)


def palettelab(rgb):
    """Lab of a picture with few colours (a decoded GIF frame), converting
    each distinct colour once."""
    packed = (rgb[..., 0].astype(numpy.uint32) << 16) | (rgb[..., 1].astype(numpy.uint32) << 8) | rgb[..., 2]
    values, where = numpy.unique(packed.ravel(), return_inverse=True)
    colours = numpy.stack([(values >> 16) & 255, (values >> 8) & 255, values & 255], axis=-1).astype(numpy.uint8)
    return lab(colours)[where].reshape(rgb.shape)


def tolinear(srgb):
    return numpy.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)


def tosrgb(linear):
    linear = numpy.clip(linear, 0.0, 1.0)
    return numpy.where(linear <= 0.0031308, linear * 12.92, 1.055 * linear ** (1 / 2.4) - 0.055)


def blurredlab(rgb):
    linear = tolinear(rgb / 255.0)
    linear = ndimage.gaussian_filter(linear, sigma=(1.0, 1.0, 0.0), mode="nearest")
    return rgb2lab(tosrgb(linear))


def gifframes(path):
    """Yields, for source frame 0, 1, 2, ..., the composed GIF frame shown
    in the middle of that frame's time (the last frame for ever after the
    GIF ends); the number of frames in the GIF is in the list counted."""
    picture = Image.open(path)
    counted = [1]

    def shown():
        return numpy.asarray(picture.convert("RGB"))

    def delay():
        d = picture.info.get("duration", 0) or 0
        return 100 if d <= 10 else d

    current = shown()
    ends = delay()
    k = 0
    done = False
    while True:
        middle = k * PERIOD_MS + PERIOD_MS // 2
        while not done and ends <= middle:
            try:
                picture.seek(picture.tell() + 1)
            except EOFError:
                done = True
                break
            counted[0] += 1
            current = shown()
            ends += delay()
        yield current, counted
        k += 1


def framefiles(folder):
    return sorted(glob.glob(os.path.join(folder, "f[0-9][0-9][0-9].png")))


def readrgb(path):
    return numpy.asarray(Image.open(path).convert("RGB"))


class Tally:
    def __init__(self):
        self.ciede = 0.0
        self.blurred = 0.0
        self.compared = 0
        self.flicker = 0.0
        self.static = 0
        self.changed = 0

    def result(self):
        return dict(ciede=self.ciede / max(self.compared, 1),
                    blurred=self.blurred / max(self.compared, 1),
                    flicker=self.flicker / max(self.static, 1),
                    changed=self.changed / max(self.static, 1))


def measure(clip, stride, gifs):
    """The figures of each GIF against the frames of the clip's folder, and
    the source's own flicker (its camera noise), as a dictionary per name
    (the source's under None)."""
    sources = framefiles(clip)
    if not sources:
        raise SystemExit("measure.py: no frames f000.png ... in " + clip)
    cleanfolder = os.path.join(clip, "clean")
    cleans = framefiles(cleanfolder) if os.path.isdir(cleanfolder) else sources
    decoders = {g: gifframes(g) for g in gifs}
    tallies = {g: Tally() for g in gifs}
    tallies[None] = Tally()
    previous = {}
    previousclean = None
    counts = {}
    for k, (sourcepath, cleanpath) in enumerate(zip(sources, cleans)):
        source = readrgb(sourcepath)
        clean = source if cleanpath == sourcepath else readrgb(cleanpath)
        frames = {None: source}
        for g in gifs:
            frames[g], counts[g] = next(decoders[g])
            if frames[g].shape != source.shape:
                raise SystemExit("measure.py: %s is %dx%d, its source %dx%d" % (
                    g, frames[g].shape[1], frames[g].shape[0], source.shape[1], source.shape[0]))
        if k % stride == 0:
            sourcelab = lab(source)
            sourceblurred = blurredlab(source)
            for g in gifs:
                t = tallies[g]
                t.ciede += float(deltaE_ciede2000(sourcelab, palettelab(frames[g])).sum())
                t.blurred += float(deltaE_ciede2000(sourceblurred, blurredlab(frames[g])).sum())
                t.compared += source.shape[0] * source.shape[1]
        if k > 0:
            still = (clean == previousclean).all(axis=-1)
            stillcount = int(still.sum())
            for name, frame in frames.items():
                t = tallies[name]
                moved = still & (frame != previous[name]).any(axis=-1)
                t.static += stillcount
                t.changed += int(moved.sum())
                if moved.any():
                    t.flicker += float(deltaE_ciede2000(lab(previous[name][moved]), lab(frame[moved])).sum())
        previous = frames
        previousclean = clean
    results = {name: t.result() for name, t in tallies.items()}
    for g in gifs:
        results[g]["gifframes"] = counts[g][0]
    results[None]["frames"] = len(sources)
    return results


# ---- the tables -------------------------------------------------------------

ORDER = ["ours", "ours-q100", "ffmpeg", "ffmpeg-nodither", "gifski", "gifski-fast", "imagemagick", "pillow"]
VARIANTS = [("", ""), ("O3", " + gifsicle -O3"), ("lossy", " + gifsicle -O3 --lossy=80")]
CLIPS = ["pan", "talk", "screen", "shade", "testsrc2"]


def loadrun(folder):
    """The rows of a run: times.tsv (the harness's timings) joined with
    measured.jsonl (this program's figures)."""
    rows = {}
    with open(os.path.join(folder, "times.tsv")) as f:
        for line in f:
            clip, encoder, variant, status, wall, user, system, rss, size = line.rstrip("\n").split("\t")
            rows[(clip, encoder, variant)] = dict(status=int(status), wall=float(wall),
                                                  cpu=float(user) + float(system), rss=int(rss), bytes=int(size))
    sources = {}
    path = os.path.join(folder, "measured.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                m = json.loads(line)
                if m["encoder"] is None:
                    sources[m["clip"]] = m
                elif (m["clip"], m["encoder"], m["variant"]) in rows:
                    rows[(m["clip"], m["encoder"], m["variant"])].update(m)
    return rows, sources


def ratio(a, b):
    return "%.2f" % (a / b) if b else "–"


def clipkey(name):
    """Smaller clips first, then the kinds in their usual order."""
    kind, _, size = name.rpartition("-")
    width, _, height = size.partition("x")
    pixels = int(width) * int(height) if width.isdigit() and height.isdigit() else 0
    return (pixels, CLIPS.index(kind) if kind in CLIPS else len(CLIPS), name)


SUMMARY = [("ours", ""), ("ours-q100", ""), ("gifski", ""), ("ffmpeg", ""), ("ffmpeg", "lossy")]


def table(folder):
    rows, sources = loadrun(folder)
    clips = sorted({c for c, _, _ in rows}, key=clipkey)
    out = ["#### Summary: the defaults the targets name\n",
           "| clip | encoder | KiB | ×gifski | ×ffmpeg | wall s | ×gifski | ×ffmpeg | CPU s | max RSS MiB | blurred | flicker |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for clip in clips:
        g, f = rows.get((clip, "gifski", "")), rows.get((clip, "ffmpeg", ""))
        for encoder, variant in SUMMARY:
            r = rows.get((clip, encoder, variant))
            if r is None or r["status"] != 0 or "ciede" not in r:
                continue
            out.append("| %s | %s%s | %.0f | %s | %s | %.2f | %s | %s | %.2f | %.0f | %.2f | %.2f |" % (
                clip, encoder, dict(VARIANTS)[variant], r["bytes"] / 1024,
                ratio(r["bytes"], g and g["bytes"]), ratio(r["bytes"], f and f["bytes"]),
                r["wall"], ratio(r["wall"], g and g["wall"]), ratio(r["wall"], f and f["wall"]),
                r["cpu"], r["rss"] / 1024, r["blurred"], r["flicker"]))
    out.append("")
    for clip in clips:
        base = {e: rows.get((clip, e, "")) for e in ("gifski", "ffmpeg")}
        src = sources.get(clip, {})
        out.append("#### %s (%s frames; source flicker %.2f, %.1f %% of still pixels change)\n" % (
            clip, src.get("frames", "?"), src.get("flicker", float("nan")), 100 * src.get("changed", float("nan"))))
        out.append("| encoder | KiB | ×gifski | ×ffmpeg | wall s | ×gifski | ×ffmpeg | CPU s | max RSS MiB "
                   "| CIEDE2000 | blurred | flicker | still px changed |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for encoder in ORDER:
            for variant, label in VARIANTS:
                r = rows.get((clip, encoder, variant))
                if r is None:
                    continue
                if r["status"] != 0 or "ciede" not in r:
                    out.append("| %s%s | failed (status %d) |" % (encoder, label, r["status"]) + " |" * 11)
                    continue
                g, f = base["gifski"], base["ffmpeg"]
                out.append("| %s%s | %.0f | %s | %s | %.2f | %s | %s | %.2f | %.0f | %.2f | %.2f | %.2f | %.1f %% |" % (
                    encoder, label, r["bytes"] / 1024,
                    ratio(r["bytes"], g and g["bytes"]), ratio(r["bytes"], f and f["bytes"]),
                    r["wall"], ratio(r["wall"], g and g["wall"]), ratio(r["wall"], f and f["wall"]),
                    r["cpu"], r["rss"] / 1024, r["ciede"], r["blurred"], r["flicker"], 100 * r["changed"]))
        out.append("")
    return "\n".join(out)


# ---- the self-test ----------------------------------------------------------

def selftest():
    """Small clips whose figures are known without the measurer: black
    against white is CIEDE2000 100 exactly (L* 0 against 100, no chroma)."""
    failures = []

    def check(what, got, want, tolerance=1e-6):
        if abs(got - want) > tolerance:
            failures.append("%s: %r, expected %r" % (what, got, want))

    palette = [0, 0, 0, 255, 255, 255, 200, 30, 40, 20, 60, 200] + [0] * (252 * 3)

    def indexed(rows):
        p = Image.fromarray(numpy.array(rows, dtype=numpy.uint8), "P")
        p.putpalette(palette)
        return p

    def clipfolder(folder, frames):
        os.makedirs(folder)
        for k, f in enumerate(frames):
            f.convert("RGB").save(os.path.join(folder, "f%03d.png" % k))
        return folder

    def writegif(path, frames, **options):
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=PERIOD_MS, loop=0,
                       optimize=False, **options)
        return path

    with tempfile.TemporaryDirectory() as tmp:
        # Four frames, the middle two identical (Pillow merges them into one
        # frame of twice the delay) and the last changed in a corner only
        # (Pillow sends just that rectangle): an exact GIF of them measures
        # 0 everywhere, and the merged frame must be counted on the time line.
        a = [[2] * 8 for _ in range(6)]
        b = [[3] * 4 + [2] * 4 for _ in range(6)]
        c = [row[:] for row in b]
        c[0][7] = c[1][7] = 1
        frames = [indexed(a), indexed(b), indexed(b), indexed(c)]
        clip = clipfolder(os.path.join(tmp, "exact"), frames)
        gif = writegif(os.path.join(tmp, "exact.gif"), frames)
        m = measure(clip, 1, [gif])
        for key in ("ciede", "blurred", "flicker", "changed"):
            check("exact GIF, " + key, m[gif][key], 0.0)
        check("exact GIF, frames in the GIF (repeats merged)", m[gif]["gifframes"], 3)
        check("exact GIF, source flicker", m[None]["flicker"], 0.0)

        # A white source against a black GIF: 100; half white: 50.
        white = [[1] * 8 for _ in range(6)]
        black = [[0] * 8 for _ in range(6)]
        half = [[1] * 4 + [0] * 4 for _ in range(6)]
        clip = clipfolder(os.path.join(tmp, "white"), [indexed(white)] * 2)
        gif = writegif(os.path.join(tmp, "black.gif"), [indexed(black)] * 2)
        m = measure(clip, 1, [gif])
        check("white against black", m[gif]["ciede"], 100.0)
        check("white against black, blurred", m[gif]["blurred"], 100.0)
        clip = clipfolder(os.path.join(tmp, "half"), [indexed(half)] * 2)
        m = measure(clip, 1, [gif])
        check("half white against black", m[gif]["ciede"], 50.0)

        # A still black source whose GIF blinks white on every other frame:
        # every pixel flickers by 100.  A source that blinks itself has no
        # still pixels, so nothing counts as flicker there.
        clip = clipfolder(os.path.join(tmp, "still"), [indexed(black)] * 4)
        blink = [indexed(black), indexed(white), indexed(black), indexed(white)]
        gif = writegif(os.path.join(tmp, "blink.gif"), blink)
        m = measure(clip, 1, [gif])
        check("blinking GIF of a still source, flicker", m[gif]["flicker"], 100.0)
        check("blinking GIF of a still source, changed", m[gif]["changed"], 1.0)
        check("blinking GIF, error on every frame", m[gif]["ciede"], 50.0)
        check("blinking GIF, error on every other frame", measure(clip, 2, [gif])[gif]["ciede"], 0.0)
        clip = clipfolder(os.path.join(tmp, "blinking"), blink)
        m = measure(clip, 1, [gif])
        check("blinking source, its flicker", m[None]["flicker"], 0.0)
        check("blinking source, exact GIF", m[gif]["ciede"], 0.0)

        # The second frame is transparent but for a corner: composed over the
        # first, as a browser shows it, it equals the source.
        first = indexed([[2] * 8 for _ in range(6)])
        second = indexed([[3] * 2 + [0] * 6] + [[0] * 8 for _ in range(5)])
        composed = indexed([[3] * 2 + [2] * 6] + [[2] * 8 for _ in range(5)])
        clip = clipfolder(os.path.join(tmp, "over"), [first, composed])
        gif = writegif(os.path.join(tmp, "over.gif"), [first, second], transparency=0, disposal=1)
        m = measure(clip, 1, [gif])
        check("transparent frame composed over the one before", m[gif]["ciede"], 0.0)
        check("transparent frame composed, flicker", m[gif]["flicker"], 0.0)

        # Camera noise: the clean frames decide what is still, and the noise
        # there is the source's own flicker.
        clip = clipfolder(os.path.join(tmp, "noisy"), [indexed(black), indexed(half)])
        clipfolder(os.path.join(clip, "clean"), [indexed(black), indexed(black)])
        m = measure(clip, 1, [])
        check("noisy source, flicker over its clean still pixels", m[None]["flicker"], 50.0)
        check("noisy source, changed", m[None]["changed"], 0.5)

    if failures:
        print("\n".join(failures))
        print("0 passed, %d failed" % len(failures))
        return 1
    print("measure.py self-test: all figures as expected")
    return 0


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "measure" and len(sys.argv) >= 4:
        clip, stride, gifs = sys.argv[2], int(sys.argv[3]), sys.argv[4:]
        name = os.path.basename(os.path.normpath(clip))
        results = measure(clip, stride, gifs)
        for key, figures in results.items():
            if key is None:
                encoder, variant = None, None
            else:
                stem = os.path.basename(key)[:-len(".gif")]
                encoder, _, variant = stem.partition(".")
            print(json.dumps(dict(clip=name, encoder=encoder, variant=variant, **figures)))
        return 0
    if command == "table" and len(sys.argv) == 3:
        print(table(sys.argv[2]))
        return 0
    if command == "selftest":
        return selftest()
    print("usage: measure.py measure CLIP STRIDE GIF... | table FOLDER | selftest", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
