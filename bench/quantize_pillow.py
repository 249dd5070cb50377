# Pillow's quantizers for quantize_bench: reads a PPM, quantizes it with the
# method named, writes the result as a PPM and prints the milliseconds the
# quantize call took.   quantize_pillow.py METHOD IN.ppm OUT.ppm
import sys
import time

from PIL import Image

method, source, target = sys.argv[1:4]
picture = Image.open(source).convert("RGB")
picture.load()
methods = {
    "mediancut": dict(method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE),
    "fastoctree": dict(method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE),
    "libimagequant": dict(method=Image.Quantize.LIBIMAGEQUANT),
}
start = time.perf_counter()
result = picture.quantize(256, **methods[method])
elapsed = time.perf_counter() - start
result.convert("RGB").save(target)
print(elapsed * 1000)
