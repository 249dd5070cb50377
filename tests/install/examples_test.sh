#!/usr/bin/env bash
# The example programs as installed beside the library, and the photo
# example of the installed gifout(3): each builds as C99 with pkg-config
# against the installed gifout, warnings as errors, runs, and writes a GIF
# that gifsicle reads with the images and screen the example makes.
#
#   examples_test.sh PREFIX LIBDIR WORKDIR FLAGS
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/manexample.sh"
needargs 4 "PREFIX LIBDIR WORKDIR FLAGS" "$@"
prefix=$1 libdir=$1/$2 work=$3 flags=$4
examples=$prefix/share/doc/libgifout-dev/examples

freshdir "$work"
cd "$work"
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -r -a cflags <<<"$(pkg-config --cflags gifout)"
read -r -a libs <<<"$(pkg-config --libs gifout)"
read -r -a extra <<<"$flags"
export LD_LIBRARY_PATH=$libdir

manexample "$prefix/share/man/man3/gifout.3" 'A true-colour picture through' photo.c ||
    fail "the installed gifout.3 has no example of gifquantize and writegifpicture"
# name, the images and the logical screen gifsicle should report
for example in "still 1 256x64" "callbacks 1 100x100" "animation 40 64x48" "photo 1 160x120"; do
    read -r name images screen <<<"$example"
    source=$examples/$name.c
    [ "$name" = photo ] && source=photo.c
    [ -f "$source" ] || { fail "$name.c is not installed"; continue; }
    gcc -std=c99 -Wall -Wextra -Werror "${extra[@]}" "${cflags[@]}" -o "$name" "$source" "${libs[@]}" ||
        { fail "$name.c does not build with pkg-config"; continue; }
    ./"$name" "$name.gif" || { fail "$name exits with status $?"; continue; }
    if command -v gifsicle >/dev/null; then
        info=$(gifsicle --info "$name.gif" 2>&1) || { fail "gifsicle cannot read $name.gif: $info"; continue; }
        grep -q "^\* $name.gif $images image" <<<"$info" || fail "$name.gif: $(head -n 1 <<<"$info")"
        grep -q "logical screen $screen\$" <<<"$info" || fail "$name.gif: $(sed -n 2p <<<"$info")"
    fi
done
# The photo of many colours takes the whole table of 256 entries, and
# decodes to its size.
grep -q 'global color table \[256\]' <<<"$(gifsicle --info photo.gif 2>&1)" ||
    fail "photo.gif: $(gifsicle --info photo.gif 2>&1 | sed -n 3p)"
gif2rgb -1 -o photo.rgb photo.gif 2>/dev/null && [ "$(stat -c %s photo.rgb)" = $((160 * 120 * 3)) ] ||
    fail "giflib does not decode photo.gif to 160 x 120 pixels"
# The animation loops and so is GIF89a; the still pictures are GIF87a.
[ "$(head -c 6 animation.gif 2>/dev/null)" = GIF89a ] || fail "animation.gif is not GIF89a"
[ "$(head -c 6 still.gif 2>/dev/null)" = GIF87a ] || fail "still.gif is not GIF87a"
[ $failures -eq 0 ] || exit 1
echo "ok: the examples build against the installed gifout and run"
