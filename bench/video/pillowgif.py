# Pillow as a GIF encoder of video frames, as its users call it: every frame
# opened, then saved as one animation with Pillow's own defaults.
#   pillowgif.py OUT.gif FRAME...
import sys

from PIL import Image

target, sources = sys.argv[1], sys.argv[2:]
frames = [Image.open(name).convert("RGB") for name in sources]
frames[0].save(target, save_all=True, append_images=frames[1:], duration=40, loop=0)
