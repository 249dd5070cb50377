#!/usr/bin/env bash
# Builds kovrant and maketmp in build/ and converts the bundled sample picture
# to out/sample.gif.  The build's and the run's output go to logs, shown only
# when something fails.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/needpackages.sh
needpackages "a compiler, CMake, and the headers of SDL2 (the preview) and libpng (the gifout command)" "${buildpackages[@]}"

mkdir -p build
quietly build/configure.log cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly build/build.log cmake --build build -j"$(nproc)" --target kovrant maketmp

mkdir -p out
cp examples/sample.tmp out/sample.tmp
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "The preview opens in a window: press Enter here, or close the window, to end it."
fi
cd out
if ! ../build/kovrant sample >sample.log 2>&1; then
    echo "kovrant failed; its output (out/sample.log):" >&2
    cat sample.log >&2
    exit 1
fi

colours=$(sed -n 's/^The number of colors used is: //p' sample.log)
[ "${colours:-0}" -gt 256 ] && colours="$colours colours, the 256 most used kept" || colours="$colours colours"
read -r width height <<<"$(od -An -tu2 -j6 -N4 sample.gif)"
echo "Wrote out/sample.gif: $width x $height pixels, $colours, $(wc -c <sample.gif) bytes."
echo "Open it in any image viewer or web browser, for example: xdg-open out/sample.gif"
