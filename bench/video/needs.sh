# shellcheck shell=bash
# Sourced by videobench.sh: the Debian packages the video benchmark needs
# (its clips, its peers, its measurer), installed by the project's
# needpackages, and gifski from npm into a scratch folder outside the tree.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/needpackages.sh"

videobenchpackages=(
    ffmpeg gifsicle imagemagick                       # peers: palettegen/paletteuse, -O3 and --lossy, -layers optimize
    python3-pil python3-numpy python3-scipy python3-skimage  # Pillow's encoder, the clips' photos, the measurer
    fonts-dejavu-core                                 # the screen recording's text
    time util-linux                                   # /usr/bin/time -v and taskset
)
# Debian's nodejs lacks npm; a node from elsewhere may bring its own.
command -v npm >/dev/null 2>&1 || videobenchpackages+=(npm)

# videobenchgifski FOLDER: installs the gifski of package-lock.json into
# FOLDER (once) and prints the path of its binary.
videobenchgifski() {
    local folder=$1 here
    here=$(dirname "${BASH_SOURCE[0]}")
    local binary=$folder/node_modules/gifski/bin/debian/gifski
    if [ ! -x "$binary" ] || ! cmp -s "$here/package-lock.json" "$folder/package-lock.json"; then
        mkdir -p "$folder"
        cp "$here/package.json" "$here/package-lock.json" "$folder/"
        quietly "$folder/npm.log" npm ci --prefix "$folder" --no-audit --no-fund || return 1
    fi
    echo "$binary"
}
