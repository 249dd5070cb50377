#!/usr/bin/python3
# Prints the frames of a GIF as Pillow reads them, before Pillow composes
# them (its own composition departs from a browser's: it starts from the
# background colour and disposal 2 restores to it): for each frame a line
#   left top width height disposal transparent delay colours pixels
# with the colour table and the pixels (rows top to bottom) in hex, read by
# Pillow's own GIF decoder.  Uses Pillow's frame fields of 9.x.
import sys
from PIL import Image

im = Image.open(sys.argv[1])
with open(sys.argv[1], 'rb') as f:
    data = f.read()
n = 0
while True:
    try:
        im.seek(n)
    except EOFError:
        break
    name, box, offset, args = im.tile[0]
    width, height = box[2] - box[0], box[3] - box[1]
    decoder = Image._getdecoder('L', name, args)
    frame = Image.new('L', (width, height))
    decoder.setimage(frame.im)
    decoder.decode(data[offset:])
    transparent = im._frame_transparency
    print(box[0], box[1], width, height, im.disposal_method,
          -1 if transparent is None else transparent, im.info.get('duration', 0) // 10,
          bytes(im._frame_palette.palette).hex(), frame.tobytes().hex())
    n += 1
