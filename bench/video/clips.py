# Makes the benchmark's clips: each a folder of PNG frames f000.png, f001.png,
# ... and the same frames as one stream of binary PPM pictures (clip.ppm).
# A clip with camera noise also gets clean/, its frames before the noise: the
# measurer takes the pixels that did not change there as the ones that
# should not flicker.
#
#   clips.py KIND WIDTH HEIGHT FRAMES FOLDER
#
# KIND is pan, talk, screen or shade; ffmpeg's testsrc2 is made by the
# script that calls this.  Everything is seeded, so a clip is the same in
# every run.
import math
import os
import sys

import numpy
from PIL import Image, ImageDraw, ImageFont
from skimage import data

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def photo(name):
    picture = getattr(data, name)()
    if isinstance(picture, tuple):  # stereo_motorcycle: the left view
        picture = picture[0]
    return Image.fromarray(picture).convert("RGB")


def cover(picture, width, height):
    """The picture scaled to cover width x height and cut to it, centred."""
    scale = max(width / picture.width, height / picture.height)
    size = (math.ceil(picture.width * scale), math.ceil(picture.height * scale))
    picture = picture.resize(size, Image.LANCZOS)
    left = (size[0] - width) // 2
    top = (size[1] - height) // 2
    return picture.crop((left, top, left + width, top + height))


def pan(width, height, frames):
    """A slow pan across a photo: a quarter of the frame's width, at a
    fraction of a pixel per frame, so every frame is resampled."""
    wide = cover(photo("stereo_motorcycle"), round(width * 1.3), round(height * 1.1))
    travel = width * 0.25
    for k in range(frames):
        x = travel * k / max(frames - 1, 1)
        y = height * 0.05 * math.sin(k / max(frames - 1, 1) * math.pi)
        yield wide.transform((width, height), Image.AFFINE, (1, 0, x, 0, 1, y),
                             resample=Image.BICUBIC), None


def talk(width, height, frames):
    """A talking head: a still photo whose middle (the head) sways and nods by
    a few pixels, under per-frame Gaussian camera noise."""
    portrait = photo("astronaut")
    portrait = portrait.crop((0, 0, portrait.width, portrait.width * 9 // 16))  # the head and shoulders
    scene = cover(portrait, round(width * 1.04), round(height * 1.04))
    margin_x = (scene.width - width) // 2
    margin_y = (scene.height - height) // 2
    background = scene.crop((margin_x, margin_y, margin_x + width, margin_y + height))
    # A soft ellipse round the face: the part that moves.
    yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    ex = ((xx - width * 0.47) / (width * 0.17)) ** 2
    ey = ((yy - height * 0.36) / (height * 0.33)) ** 2
    weight = numpy.clip((1.0 - (ex + ey)) * 4.0, 0.0, 1.0)[..., None]
    back = numpy.asarray(background, dtype=numpy.float64)
    random = numpy.random.default_rng(27)
    amplitude = height / 90.0
    for k in range(frames):
        dx = amplitude * math.sin(k * 0.21) + 0.5 * amplitude * math.sin(k * 0.57)
        dy = 0.6 * amplitude * math.sin(k * 0.33 + 1.0)
        head = scene.transform((width, height), Image.AFFINE,
                               (1, 0, margin_x - dx, 0, 1, margin_y - dy),
                               resample=Image.BICUBIC)
        clean = back * (1.0 - weight) + numpy.asarray(head, dtype=numpy.float64) * weight
        clean = numpy.clip(numpy.rint(clean), 0, 255)
        noisy = numpy.clip(numpy.rint(clean + random.normal(0.0, 3.0, clean.shape)), 0, 255)
        yield (Image.fromarray(noisy.astype(numpy.uint8)),
               Image.fromarray(clean.astype(numpy.uint8)))


def screen(width, height, frames):
    """A screen recording: an editor window whose text scrolls in bursts and
    rests between them, and a mouse pointer that moves all the time."""
    size = max(9, height // 30)
    font = ImageFont.truetype(FONT, size)
    line = size + size // 3
    words = ("static int encode frame palette index colour return width height "
             "for while if else struct const uint8_t size_t next count table "
             "stream write buffer pixel").split()
    random = numpy.random.default_rng(6)
    colours = [(30, 30, 30), (0, 90, 160), (160, 40, 110), (30, 120, 40), (120, 80, 0)]
    lines = []
    for n in range(400):
        indent = int(random.integers(0, 4)) * 4
        text = " ".join(random.choice(words) for _ in range(int(random.integers(2, 9))))
        lines.append((n, indent, text, colours[int(random.integers(0, len(colours)))]))
    bar = line + 6
    gutter = size * 4
    # Scrolling in bursts: three pixels a frame in the second quarter and the
    # last third, at rest otherwise.
    offset = 0
    for k in range(frames):
        q = k / max(frames, 1)
        if 0.25 <= q < 0.5 or q >= 0.67:
            offset += 3
        picture = Image.new("RGB", (width, height), (250, 250, 247))
        draw = ImageDraw.Draw(picture)
        first = offset // line
        for row in range(first, first + (height - bar) // line + 2):
            number, indent, text, colour = lines[row % len(lines)]
            y = bar + row * line - offset
            draw.text((4, y), "%4d" % (number + 1), font=font, fill=(150, 150, 150))
            draw.text((gutter + indent * size // 2, y), text, font=font, fill=colour)
        draw.rectangle((0, 0, width, bar - 1), fill=(52, 56, 66))
        draw.text((8, 3), "encoder.c - editor", font=font, fill=(230, 230, 230))
        draw.line((gutter - 4, bar, gutter - 4, height), fill=(220, 220, 220))
        # The pointer: an arrow drifting on a Lissajous path.
        px = width * (0.5 + 0.35 * math.sin(k * 0.05))
        py = height * (0.5 + 0.3 * math.sin(k * 0.08 + 0.5))
        s = size * 1.2
        arrow = [(px, py), (px, py + s), (px + s * 0.28, py + s * 0.72),
                 (px + s * 0.5, py + s * 1.1), (px + s * 0.62, py + s * 1.03),
                 (px + s * 0.42, py + s * 0.65), (px + s * 0.75, py + s * 0.65)]
        draw.polygon(arrow, fill=(0, 0, 0), outline=(255, 255, 255))
        yield picture, None


def shade(width, height, frames):
    """A smooth-shaded render: a still sky-to-floor gradient and a lit,
    specular sphere moving across it with a soft shadow."""
    yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    t = yy / (height - 1)
    top = numpy.array([20.0, 40.0, 110.0])
    horizon = numpy.array([235.0, 150.0, 90.0])
    floor = numpy.array([70.0, 60.0, 55.0])
    sky = top + (horizon - top) * (t[..., None] / 0.6)
    ground = horizon * 0.5 + floor * 0.5 + (floor - horizon) * 0.5 * ((t[..., None] - 0.6) / 0.4)
    background = numpy.where(t[..., None] < 0.6, sky, ground)
    vignette = 1.0 - 0.35 * (((xx - width / 2) / width) ** 2 + ((yy - height / 2) / height) ** 2)
    background = background * vignette[..., None]
    radius = height * 0.18
    light = numpy.array([-0.5, -0.6, 0.62])
    light /= numpy.linalg.norm(light)
    colour = numpy.array([200.0, 40.0, 60.0])
    for k in range(frames):
        a = k / max(frames - 1, 1)
        cx = width * (0.2 + 0.6 * a)
        cy = height * (0.62 - 0.25 * math.sin(a * math.pi))
        picture = background.copy()
        # The shadow on the floor, softer as the sphere rises.
        sx, sy = cx + radius * 0.3, height * 0.8
        d = ((xx - sx) / (radius * 1.3)) ** 2 + ((yy - sy) / (radius * 0.35)) ** 2
        picture *= (1.0 - 0.45 * numpy.exp(-d * 2.0))[..., None]
        nx = (xx - cx) / radius
        ny = (yy - cy) / radius
        r2 = nx * nx + ny * ny
        inside = r2 < 1.0
        nz = numpy.sqrt(numpy.clip(1.0 - r2, 0.0, 1.0))
        diffuse = numpy.clip(nx * light[0] + ny * light[1] + nz * light[2], 0.0, 1.0)
        reflect_z = 2.0 * diffuse * nz - light[2]
        specular = numpy.clip(reflect_z, 0.0, 1.0) ** 30
        lit = colour * (0.15 + 0.85 * diffuse[..., None]) + 255.0 * 0.6 * specular[..., None]
        # One pixel of smooth edge so the outline is not stair-stepped.
        edge = numpy.clip((1.0 - numpy.sqrt(r2)) * radius, 0.0, 1.0)[..., None]
        picture = numpy.where(inside[..., None], picture * (1 - edge) + lit * edge, picture)
        picture = numpy.clip(numpy.rint(picture), 0, 255).astype(numpy.uint8)
        yield Image.fromarray(picture), None


def main():
    kind, width, height, frames, folder = sys.argv[1:6]
    width, height, frames = int(width), int(height), int(frames)
    makers = dict(pan=pan, talk=talk, screen=screen, shade=shade)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "clip.ppm"), "wb") as stream:
        for k, (picture, clean) in enumerate(makers[kind](width, height, frames)):
            picture.save(os.path.join(folder, "f%03d.png" % k))
            picture.save(stream, "PPM")
            if clean is not None:
                os.makedirs(os.path.join(folder, "clean"), exist_ok=True)
                clean.save(os.path.join(folder, "clean", "f%03d.png" % k))


if __name__ == "__main__":
    main()
