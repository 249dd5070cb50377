#!/usr/bin/env bash
# Checks the tree that `cmake --install` made: every file in its place, the
# shared library's names and interface, the package files, and an installed
# kovrant and maketmp that work like the built ones.
#
#   layout_test.sh PREFIX LIBDIR SOURCEDIR VERSION KOVRANT MAKETMP WORKDIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
needargs 7 "PREFIX LIBDIR SOURCEDIR VERSION KOVRANT MAKETMP WORKDIR" "$@"
prefix=$1 libdir=$1/$2 source=$3 version=$4 built=$5 maketmp=$6 work=$7
major=${version%%.*}

for f in bin/kovrant bin/maketmp share/man/man1/kovrant.1 share/man/man1/maketmp.1 include/gifout.h \
    share/man/man3/gifout.3; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# The documents where the Debian packages keep them, the library's manual
# pages and examples whichever the source has.
for doc in kovrant libgifout-dev; do
    cmp -s "$source/README.md" "$prefix/share/doc/$doc/README.md" || fail "share/doc/$doc/README.md is not the README"
done
for f in "$source"/examples/*.c "$source"/docs/*.3; do
    [ -e "$f" ] || continue
    case $f in
    *.c) installed=$prefix/share/doc/libgifout-dev/examples/$(basename "$f") ;;
    *) installed=$prefix/share/man/man3/$(basename "$f") ;;
    esac
    cmp -s "$f" "$installed" || fail "${f#"$source"/} is not installed as $installed"
done
cmp -s "$source/src/gifout/gifout.h" "$prefix/include/gifout.h" || fail "the installed header differs"
# A page for each call of the library, a link to gifout(3): man finds it
# by the call's name and shows gifout(3), which names the call.
for call in writegif writegifpicture gifbegin gifaddframe gifend gifquantize gifstrerror gifpalettebegin gifpaletteadd gifpaletteend gifremap gifvideobegin gifvideoframe gifvideoend; do
    [ "$(cat "$prefix/share/man/man3/$call.3" 2>/dev/null)" = ".so man3/gifout.3" ] ||
        fail "share/man/man3/$call.3 is not a link to gifout(3)"
    found=$(MANPATH=$prefix/share/man man -w "$call" 2>/dev/null || true)
    [ "$found" = "$prefix/share/man/man3/gifout.3" ] || { fail "man -w $call finds '$found'"; continue; }
    shown=$(MANPATH=$prefix/share/man MANWIDTH=80 man "$call" 2>/dev/null | sed -n '1p; /^NAME/,/^SYNOPSIS/p')
    [[ $shown == "GIFOUT(3)"* && $shown == *" $call"[,\ ]* ]] || fail "man $call shows: $shown"
done
for program in kovrant maketmp; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    cmp -s "$source/docs/$program.1" "$prefix/share/man/man1/$program.1" ||
        fail "the installed manual page of $program differs"
    found=$(MANPATH=$prefix/share/man man -w "$program" 2>/dev/null || true)
    [ "$found" = "$prefix/share/man/man1/$program.1" ] || fail "man -w $program finds '$found'"
done

# libgifout.so -> libgifout.so.2 -> libgifout.so.2.0.0, the soname in the middle.
[ "$(readlink "$libdir/libgifout.so")" = "libgifout.so.$major" ] || fail "libgifout.so does not name the soname"
[ "$(readlink "$libdir/libgifout.so.$major")" = "libgifout.so.$version" ] || fail "libgifout.so.$major does not name the library"
real=$libdir/libgifout.so.$version
if [ -f "$real" ] && [ ! -L "$real" ]; then
    soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libgifout.so.$major" ] || fail "soname is '$soname'"
    # Only the entry points of the version script belong to the interface,
    # with C names and the version node of soname $major; the pieces inside
    # stay hidden.
    exported=$(nm -D --defined-only --with-symbol-versions "$real" |
        awk '$2 == "T" || $2 == "D" || $2 == "B" { print $3 }' | sort -u | tr '\n' ' ')
    wanted=$(sed -n '/^GIFOUT_/,/local:/s/^[[:space:]]*\([a-z][a-z0-9_]*\);.*/\1@@GIFOUT_'"$major"'/p' \
        "$source/cmake/gifout.map" | sort -u | tr '\n' ' ')
    [ -n "$wanted" ] || fail "cmake/gifout.map names no entry point"
    [ "$exported" = "$wanted" ] || fail "the shared library exports: $exported; the version script: $wanted"
else
    fail "libgifout.so.$version is missing"
fi
for entry in writegif writegifpicture gifbegin gifaddframe gifend; do
    nm "$libdir/libgifout.a" 2>/dev/null | grep " T $entry\$" >/dev/null || fail "libgifout.a holds no $entry"
done

for f in gifoutConfig.cmake gifoutConfigVersion.cmake gifoutTargets.cmake; do
    [ -f "$libdir/cmake/gifout/$f" ] || fail "lib/cmake/gifout/$f is not installed"
done
[ -f "$libdir/pkgconfig/gifout.pc" ] || fail "gifout.pc is not installed"

# The CMake package finds the tree wherever it lies; gifout.pc names the
# folders this install put things in.
if grep -rl -- "$prefix" "$libdir/cmake" >/dev/null 2>&1; then
    fail "the CMake package names the install folder: $(grep -rl -- "$prefix" "$libdir/cmake" | tr '\n' ' ')"
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig
modversion=$(pkg-config --modversion gifout) || fail "pkg-config does not read gifout.pc"
[ "$modversion" = "$version" ] || fail "gifout.pc gives version '$modversion'"
read -r cflags < <(pkg-config --cflags gifout)
[ "$cflags" = "-I$prefix/include" ] || fail "gifout.pc gives Cflags '$cflags'"
description=$(sed -n 's/^Description: //p' "$libdir/pkgconfig/gifout.pc")
[[ $description == *"frame streams"* && $description == *quantizer* ]] ||
    fail "gifout.pc describes another library: $description"
read -r -a libs < <(pkg-config --libs gifout)
[ "${libs[*]}" = "-L$libdir -lgifout" ] || fail "gifout.pc gives Libs '${libs[*]}'"

freshdir "$work"
# The installed programs make and convert exactly as the ones in the build
# folder.
mkdir -p "$work/built" "$work/installed"
"$maketmp" sample "$work/built/sample.tmp" >/dev/null
"$prefix/bin/maketmp" sample "$work/installed/sample.tmp" || fail "the installed maketmp failed"
cmp -s "$work/built/sample.tmp" "$work/installed/sample.tmp" || fail "the installed maketmp draws another sample"
cp "$work/built/sample.tmp" "$work/installed/sample.tmp"
for side in built installed; do
    program=$built
    [ $side = installed ] && program=$prefix/bin/kovrant
    (cd "$work/$side" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" sample </dev/null >out.txt 2>err.txt) ||
        fail "$side kovrant failed: $(cat "$work/$side/err.txt")"
done
cmp -s "$work/built/sample.gif" "$work/installed/sample.gif" || fail "the installed kovrant writes another GIF"
cmp -s "$work/built/out.txt" "$work/installed/out.txt" || fail "the installed kovrant prints other progress"

[ $failures -eq 0 ] || exit 1
echo "ok: installed tree"
