#!/usr/bin/env bash
# Makes the Debian packages with cpack and inspects them with dpkg-deb, as
# root would see them on installing: names, fields, dependencies, contents
# and modes, and a packaged kovrant and maketmp that work like the built ones.
# Nothing is installed.
#
#   deb_test.sh CPACK BUILDDIR SOURCEDIR VERSION LIBDIR KOVRANT MAKETMP WORKDIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
needargs 8 "CPACK BUILDDIR SOURCEDIR VERSION LIBDIR KOVRANT MAKETMP WORKDIR" "$@"
cpack=$1 build=$2 source=$3 version=$4 lib=./usr/$5 built=$6 maketmp=$7 work=$8
arch=$(dpkg --print-architecture)
major=${version%%.*}

freshdir "$work"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack did not make the packages" >&2; exit 1; }

program=$work/out/kovrant_${version}_${arch}.deb
library=$work/out/libgifout${major}_${version}_${arch}.deb
devel=$work/out/libgifout-dev_${version}_${arch}.deb
for deb in "$program" "$library" "$devel"; do
    [ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/out")" >&2; exit 1; }
done

field() { dpkg-deb -f "$1" "$2"; }
# The files of a package (not its folders), as "mode owner path" lines.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort; }
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"
}

# kovrant: the program, maketmp and their manual pages, SDL2 only recommended.
info=$(dpkg-deb -I "$program") || fail "dpkg-deb -I cannot read the kovrant package"
expect "kovrant Package" "$(field "$program" Package)" kovrant
expect "kovrant Version" "$(field "$program" Version)" "$version"
expect "kovrant Architecture" "$(field "$program" Architecture)" "$arch"
expect "kovrant Section" "$(field "$program" Section)" graphics
expect "kovrant Recommends" "$(field "$program" Recommends)" libsdl2-2.0-0
depends=$(field "$program" Depends)
[[ $depends == *libc6* ]] || fail "kovrant Depends lacks libc6: $depends"
[[ $depends == *libsdl2* ]] && fail "kovrant Depends names SDL2: $depends"
[[ $depends == *libgifout* ]] && fail "kovrant Depends names libgifout: $depends"
# The C++ runtime is linked into the programs, except in a sanitizer build,
# which keeps the shared one its sanitizers need.
if [[ $depends != *libasan* ]]; then
    [[ $depends == *libstdc++* || $depends == *libgcc* ]] && fail "kovrant Depends names the C++ runtime, which is linked into it: $depends"
fi
[ -n "$(field "$program" Maintainer)" ] || fail "kovrant has no Maintainer"
summary=$(field "$program" Description | sed -n 1p)
[[ $summary == *GIF87a* ]] || fail "kovrant summary: $summary"
expect "kovrant contents" "$(contents "$program")" \
"-rw-r--r-- root/root ./usr/share/man/man1/kovrant.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/maketmp.1.gz
-rwxr-xr-x root/root ./usr/bin/kovrant
-rwxr-xr-x root/root ./usr/bin/maketmp"

# What the package would put in place: the manual pages as written, the
# md5sums of the files as shipped, and programs that work.
root=$work/kovrant
dpkg-deb -x "$program" "$root"
dpkg-deb -e "$program" "$work/kovrant.control"
(cd "$root" && md5sum --quiet -c "$work/kovrant.control/md5sums") || fail "kovrant md5sums do not match its files"
for page in kovrant maketmp; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "$source/docs/$page.1" ||
        fail "the packaged manual page $page.1 is not docs/$page.1"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
        fail "man cannot render the packaged page $page.1"
    [ -z "$warnings" ] || fail "the packaged page $page.1 gives warnings: $warnings"
    readelf -S "$root/usr/bin/$page" | grep '\.debug_info' >/dev/null && fail "the packaged $page is not stripped"
done
packaged=$root/usr/bin/kovrant
# The preview's library is loaded by name at run time; this is the name the
# Recommends stands for.
readelf -d "$packaged" | grep 'libSDL2' >/dev/null && fail "the packaged kovrant links SDL2 directly"
grep -a 'libSDL2-2\.0\.so\.0' "$packaged" >/dev/null || fail "kovrant no longer loads libSDL2-2.0.so.0: revisit Recommends"
mkdir -p "$work/run-built" "$work/run-packaged"
"$maketmp" sample "$work/run-built/sample.tmp" >/dev/null
"$root/usr/bin/maketmp" sample "$work/run-packaged/sample.tmp" || fail "the packaged maketmp failed"
cmp -s "$work/run-built/sample.tmp" "$work/run-packaged/sample.tmp" || fail "the packaged maketmp draws another sample"
for side in built packaged; do
    exe=$built
    [ $side = packaged ] && exe=$packaged
    (cd "$work/run-$side" && env -u DISPLAY -u WAYLAND_DISPLAY "$exe" sample </dev/null >/dev/null 2>&1) ||
        fail "the $side kovrant failed"
done
cmp -s "$work/run-built/sample.gif" "$work/run-packaged/sample.gif" || fail "the packaged kovrant writes another GIF"

# libgifout1: the shared library under its soname, with shlibs and ldconfig.
expect "libgifout Package" "$(field "$library" Package)" "libgifout$major"
expect "libgifout Section" "$(field "$library" Section)" libs
[ -n "$(field "$library" Depends)" ] || fail "libgifout has no Depends: dpkg-shlibdeps did not run"
expect "libgifout contents" "$(contents "$library")" \
"-rw-r--r-- root/root $lib/libgifout.so.$version
lrwxrwxrwx root/root $lib/libgifout.so.$major"
dpkg-deb -e "$library" "$work/libgifout.control"
expect "libgifout shlibs" "$(cat "$work/libgifout.control/shlibs" 2>/dev/null)" \
    "libgifout $major libgifout$major (>= $version)"
grep -x 'ldconfig' "$work/libgifout.control/postinst" >/dev/null 2>&1 ||
    grep '^[[:space:]]*ldconfig' "$work/libgifout.control/postinst" >/dev/null 2>&1 ||
    fail "libgifout runs no ldconfig on installing"

# libgifout-dev: everything to build against the library, tied to its version.
expect "libgifout-dev Package" "$(field "$devel" Package)" libgifout-dev
expect "libgifout-dev Section" "$(field "$devel" Section)" libdevel
expect "libgifout-dev Depends" "$(field "$devel" Depends)" "libgifout$major (= $version)"
devfiles=$(contents "$devel" | awk '{ print $3 }' | tr '\n' ' ')
for f in ./usr/include/gifout/gifout.h "$lib/libgifout.a" "$lib/libgifout.so" \
    "$lib/cmake/gifout/gifoutConfig.cmake" "$lib/cmake/gifout/gifoutConfigVersion.cmake" \
    "$lib/cmake/gifout/gifoutTargets.cmake" "$lib/pkgconfig/gifout.pc"; do
    [[ " $devfiles" == *" $f "* ]] || fail "libgifout-dev lacks $f"
done
dpkg-deb --fsys-tarfile "$devel" | tar -xOf - "$lib/pkgconfig/gifout.pc" >"$work/gifout.pc" 2>/dev/null ||
    fail "cannot read gifout.pc from libgifout-dev"
grep -x 'prefix=/usr' "$work/gifout.pc" >/dev/null || fail "the packaged gifout.pc is not for /usr: $(head -n 1 "$work/gifout.pc")"

[ $failures -eq 0 ] || { echo "$info" >&2; exit 1; }
echo "ok: Debian packages"
