#!/usr/bin/env bash
# The README's own lines, run as a newcomer runs them, from the blocks it
# marks "<!-- test: NAME -->": the install into ~/.local (HOME a fresh
# folder, the source a fresh copy) and a program built against it from the
# README's first C example; the batch that drops exactly the two preview
# lines; the GIF streamed through a link to /dev/fd/3.  Only nproc is
# pinned, to the two jobs an install test may take.
#
#   readme_test.sh SOURCEDIR KOVRANT MAKETMP WORKDIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
needargs 4 "SOURCEDIR KOVRANT MAKETMP WORKDIR" "$@"
source=$1 kovrant=$2 maketmp=$3 work=$4
readme=$source/README.md
version=$(sed -n 's/^project(kovrant VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
major=${version%%.*}
[ -n "$version" ] || { echo "FAIL: no project version in $source/CMakeLists.txt" >&2; exit 1; }

# The lines of the code block after the marker NAME.
readmeblock() {
    awk -v marker="<!-- test: $1 -->" '
        found && /^```/ { if (inblock) exit; inblock = 1; next }
        inblock { print }
        $0 == marker { found = 1 }' "$readme"
}
# Runs a block in bash -e, in the current folder, with the given settings.
runblock() {
    local name=$1 lines
    shift
    lines=$(readmeblock "$name")
    [ -n "$lines" ] || { fail "the README has no block marked '$name'"; return 1; }
    env "$@" bash -e -c "nproc() { echo 2; }
$lines"
}

freshdir "$work"
home=$work/home
mkdir -p "$home" "$work/src"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./out -cf - . | tar -C "$work/src" -xf -

# The install into ~/.local, and the example built and run against it.
awk '/^\*\*A whole picture in memory\*\*/ { found = 1 }
     found && /^```c$/ { inblock = 1; next }
     inblock && /^```/ { exit }
     inblock { print }' "$readme" >"$work/src/myprogram.c"
grep -q 'writegifpicture' "$work/src/myprogram.c" || fail "the README's first C example was not found"
if (cd "$work/src" && runblock "local install" HOME="$home" >"$work/local.log" 2>&1); then
    local=$home/.local
    lib=$local/lib
    for f in bin/kovrant bin/maketmp share/man/man1/kovrant.1 include/gifout.h lib/libgifout.so.$version \
        lib/pkgconfig/gifout.pc share/doc/kovrant/README.md; do
        [ -e "$local/$f" ] || fail "the local install has no $f"
    done
    for elf in "$local/bin/kovrant" "$local/bin/maketmp" "$lib/libgifout.so.$version"; do
        readelf -S -W "$elf" 2>/dev/null | grep -F '.debug_info' >/dev/null && fail "--strip left $(basename "$elf") unstripped"
    done
    program=$work/src/myprogram
    resolved=$(env -u LD_LIBRARY_PATH ldd "$program" | awk -v soname="libgifout.so.$major" '$1 == soname { print $3 }')
    [ "$resolved" = "$lib/libgifout.so.$major" ] || fail "myprogram finds libgifout.so.$major at '$resolved', not in $lib"
    [ -f "$work/src/picture.gif" ] || fail "myprogram wrote no picture.gif"
    gif2rgb -1 -o "$work/picture.rgb" "$work/src/picture.gif" 2>/dev/null || fail "giflib cannot decode myprogram's GIF"
    [ "$(stat -c %s "$work/picture.rgb" 2>/dev/null)" = $((64 * 48 * 3)) ] || fail "myprogram's GIF is not 64 x 48"
    found=$(env -u MANPATH HOME="$home" PATH="$local/bin:$PATH" man -w kovrant 2>/dev/null || true)
    [ "$found" = "$local/share/man/man1/kovrant.1" ] || fail "man kovrant after the local install finds '$found'"
else
    cat "$work/local.log" >&2
    fail "the README's local install failed"
fi

# A batch with two pictures that convert, one input that is a folder and one
# output that cannot be created: every message but the two preview lines,
# the status of xargs, and the GIFs.
mkdir -p "$work/batch/pictures/c.tmp" "$work/batch/pictures/d.gif"
"$maketmp" sample "$work/batch/pictures/a.tmp"
"$maketmp" sample -200 "$work/batch/pictures/b.tmp"
cp "$work/batch/pictures/a.tmp" "$work/batch/pictures/d.tmp"
status=0
(cd "$work/batch" && runblock "quiet batch" PATH="$(dirname "$kovrant"):$PATH" 2>err.txt >out.txt) || status=$?
expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"; }
expect "the quiet batch's status" "$status" 123
expect "the quiet batch's messages" "$(sort "$work/batch/err.txt")" \
"Error opening: pictures/c.tmp
Error opening: pictures/d.gif"
expect "the quiet batch's standard output" "$(cat "$work/batch/out.txt")" ""
for name in a b; do
    [ "$(head -c 6 "$work/batch/pictures/$name.gif" 2>/dev/null)" = GIF87a ] || fail "the quiet batch wrote no $name.gif"
done

# The GIF through the link into a pipe, the same bytes a file gets.
mkdir -p "$work/stream" "$work/file"
"$maketmp" sample "$work/stream/pic.tmp"
cp "$work/stream/pic.tmp" "$work/file/pic.tmp"
(cd "$work/file" && env -u DISPLAY -u WAYLAND_DISPLAY "$kovrant" pic </dev/null >/dev/null 2>&1) || fail "kovrant failed"
(cd "$work/stream" && runblock streaming PATH="$(dirname "$kovrant"):$PATH") || fail "the streaming recipe failed"
[ -L "$work/stream/pic.gif" ] || fail "the streaming recipe left no link"
giftopnm "$work/file/pic.gif" >"$work/file/pic.ppm"
cmp -s "$work/file/pic.ppm" "$work/stream/pic.ppm" || fail "the streamed GIF is not the one written to a file"

[ $failures -eq 0 ] || exit 1
echo "ok: the README's install lines and recipes"
