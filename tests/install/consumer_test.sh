#!/usr/bin/env bash
# Builds an outside program against the installed gifout in one of six ways,
# runs it, and has giflib decode the GIF file it wrote.
#
#   consumer_test.sh WAY PREFIX LIBDIR WORKDIR CXX CMAKE GENERATOR FLAGS
#
# WAY is cmake-shared, cmake-static (find_package(gifout)), pkgconfig-shared
# or pkgconfig-static (pkg-config gifout), all C++; or c-shared or c-static,
# a C99 program built by gcc with pkg-config, warnings as errors.  FLAGS, which may be empty, go to
# the compiler and the linker (the sanitizer build's own, which its libraries
# need).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
needargs 8 "WAY PREFIX LIBDIR WORKDIR CXX CMAKE GENERATOR FLAGS" "$@"
way=$1 prefix=$2 libdir=$2/$3 work=$4 cxx=$5 cmake=$6 generator=$7 flags=$8
consumer=$here/consumer
major=$(sed -n 's/^#define GIFOUT_VERSION_MAJOR \([0-9][0-9]*\)$/\1/p' "$prefix/include/gifout.h" 2>/dev/null || true)

# The first failure ends it: each step needs the one before.
fail() { echo "FAIL: $*" >&2; exit 1; }

freshdir "$work"
cd "$work"

[ -n "$major" ] || fail "the installed include/gifout.h gives no GIFOUT_VERSION_MAJOR"

case $way in
cmake-shared | cmake-static)
    static=OFF
    [ "$way" = cmake-static ] && static=ON
    "$cmake" -S "$consumer" -B build -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -Dgifout_USE_STATIC_LIBS=$static \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >configure.log ||
        { cat configure.log; fail "find_package(gifout) did not configure"; }
    "$cmake" --build build >build.log || { cat build.log; fail "the consumer did not build"; }
    program=build/writepicture

    # The version file takes any version of the installed major and refuses
    # another major version, older or newer.
    if [ "$way" = cmake-shared ]; then
        for wanted in "$((major - 1)).9" "$((major + 1))"; do
            if "$cmake" -S "$consumer" -B "build-$wanted" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
                -DCMAKE_PREFIX_PATH="$prefix" -DGIFOUT_WANTED=$wanted >"configure-$wanted.log" 2>&1; then
                fail "find_package(gifout $wanted) accepted version $major"
            fi
            grep -q "with requested version \"$wanted\"" "configure-$wanted.log" ||
                { cat "configure-$wanted.log"; fail "find_package(gifout $wanted) failed for another reason"; }
        done
    fi
    ;;
pkgconfig-shared | pkgconfig-static | c-shared | c-static)
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    pkg-config --exists --print-errors gifout || fail "pkg-config does not find gifout"
    read -r -a cflags <<<"$(pkg-config --cflags gifout)"
    if [ "${way#*-}" = shared ]; then
        read -r -a libs <<<"$(pkg-config --libs gifout)"
    else
        read -r -a libs <<<"$(pkg-config --libs --static gifout)"
        libs=("-Wl,-Bstatic" "${libs[@]}" "-Wl,-Bdynamic")
    fi
    read -r -a extra <<<"$flags"
    if [ "${way%-*}" = c ]; then
        # The library needs no C++ runtime: a C compiler links it alone.
        gcc -std=c99 -Wall -Werror "${extra[@]}" "${cflags[@]}" -o writepicture \
            "$consumer/writepicture.c" "${libs[@]}" || fail "the C consumer did not build with pkg-config"
    else
        "$cxx" -Wall -Wextra "${extra[@]}" "${cflags[@]}" -o writepicture \
            "$consumer/writepicture.cpp" "${libs[@]}" || fail "the consumer did not build with pkg-config"
    fi
    program=./writepicture
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir gifout)
    export LD_LIBRARY_PATH
    ;;
*)
    fail "unknown way: $way"
    ;;
esac

# Linked the way it was asked for, and against the installed library.
if [ "${way#*-}" = shared ]; then
    soname=libgifout.so.$major
    readelf -d "$program" | grep -F "NEEDED" | grep -F "[$soname]" >/dev/null || fail "not linked against $soname"
    resolved=$(ldd "$program" | awk -v soname="$soname" '$1 == soname { print $3 }')
    [ "$(realpath "$resolved")" = "$(realpath "$libdir/$soname")" ] ||
        fail "$soname resolves to '$resolved', not the installed one"
else
    if readelf -d "$program" | grep 'libgifout' >/dev/null; then
        fail "linked against the shared library although the static one was asked for"
    fi
fi

"$program" picture.gif expected.rgb || fail "the consumer failed"
[ "$(head -c 6 picture.gif)" = GIF87a ] || fail "no GIF87a signature"
gif2rgb -1 -o decoded.rgb picture.gif || fail "giflib could not decode the GIF file"
cmp expected.rgb decoded.rgb || fail "giflib decodes other pixels than the program wrote"
echo "ok: $way"
