#!/usr/bin/env bash
# The library on other platforms, byte for byte: builds gifout alone
# (-DKOVRANT_PROGRAMS=OFF), its examples and the byte-identity program
# (tests/gifout/identity.c) for the host and for
#   s390x     big-endian, g++-s390x-linux-gnu, run under qemu-s390x
#   i686      32-bit x86 with its default x87 maths, g++-i686-linux-gnu, run
#             by the host's kernel through the cross C library's own loader
#   armhf     g++-arm-linux-gnueabihf, run under qemu-arm
#   mingw     Windows x86-64, g++-mingw-w64-x86-64 through
#             cmake/mingw-w64-x86_64.cmake, run under wine
#   wasm32    clang --target=wasm32-wasi with wasi-libc through
#             cmake/wasm32-wasi.cmake, run under node's WASI
# runs each target's programs and compares every file they write with the
# host's, which is the reference.  On each target it also links a C program
# with the static library and the C compiler alone (no C++ runtime), and on
# s390x and i686 builds the library's sources once more the way a program
# that compiles them into its own build would, with the compiler's default
# flags (-O2 -std=gnu++20: contraction on s390x, x87 on i686).  On i686 it
# also runs tests/gifout/sizes32.c, the 32-bit size edges, when it is there.
# Fails when anything does not build, run, or is not the host's bytes.
#
# CROSSBUILD_DIR is the folder of the builds (build-cross); CROSSBUILD_JOBS
# the build jobs (4); CROSSBUILD_TARGETS the targets to check after the
# host (all of them: s390x s390x-sources i686 i686-sources armhf mingw
# wasm32).  CROSSBUILD_PLANT plants a difference, to show that the
# check fails on one: "byte" changes one byte of armhf's still-8bit.gif;
# "contract" builds the MinGW library with fused multiply-add
# (-mfma -ffp-contract=fast: the CPU must have it), which a library that
# left its results to the compiler would not survive.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/needpackages.sh

crosspackages=(cmake make g++ clang lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
               libclang-rt-14-dev-wasm32 g++-s390x-linux-gnu g++-i686-linux-gnu g++-arm-linux-gnueabihf
               g++-mingw-w64-x86-64 qemu-user wine wine64)
needpackages "the cross-platform check: cross compilers, wasi-libc, qemu, wine" "${crosspackages[@]}"
# node's WASI takes its version option from node 18.17 on.
nodeok() {
    local v
    v=$(node --version 2>/dev/null) || return 1
    [[ $v =~ ^v([0-9]+)\.([0-9]+) ]] || return 1
    (( BASH_REMATCH[1] > 18 || (BASH_REMATCH[1] == 18 && BASH_REMATCH[2] >= 17) ))
}
if ! nodeok; then
    needpackages "node's WASI, to run WebAssembly" nodejs
    nodeok || { echo "crossbuild: node $(node --version 2>/dev/null) has no WASI preview1 (18.17 or later)" >&2; exit 1; }
fi

top=${CROSSBUILD_DIR:-build-cross}
jobs=${CROSSBUILD_JOBS:-4}
plant=${CROSSBUILD_PLANT:-}
mkdir -p "$top"
top=$(cd "$top" && pwd)
source=$(pwd)
failures=()
export WINEPREFIX=$top/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
stopwine() { [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true; }

# i686 programs run at full speed where the kernel runs 32-bit programs,
# through the loader of the cross C library; elsewhere under qemu-i386.
i686run=(/usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
"${i686run[@]}" --version >/dev/null 2>&1 || i686run=(qemu-i386 -L /usr/i686-linux-gnu)

# runon TARGET PROGRAM ARGUMENT...: runs a program built for TARGET.
runon() {
    local target=$1
    shift
    case $target in
        host|host-*) timeout --foreground 300 "$@" ;;
        s390x*) timeout --foreground 300 qemu-s390x -L /usr/s390x-linux-gnu "$@" ;;
        i686*) timeout --foreground 300 "${i686run[@]}" "$@" ;;
        armhf) timeout --foreground 300 qemu-arm -L /usr/arm-linux-gnueabihf "$@" ;;
        mingw) timeout --foreground 300 wine "$@" ;;
        wasm32) timeout --foreground 300 node --no-warnings "$source/scripts/wasirun.mjs" "$@" ;;
    esac
}

# settarget TARGET: its C and C++ compilers (cc, cxx), archiver (ar), the
# ending of its programs (exe) and its CMake arguments (cmakeargs).
settarget() {
    exe= cmakeargs=()
    case $1 in
        host) cc=(gcc) cxx=(g++) ar=ar ;;
        mingw)
            cc=(x86_64-w64-mingw32-gcc) cxx=(x86_64-w64-mingw32-g++) ar=x86_64-w64-mingw32-ar exe=.exe
            cmakeargs=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake") ;;
        wasm32)
            cc=(clang --target=wasm32-wasi) cxx=(clang++ --target=wasm32-wasi) ar=llvm-ar-14 exe=.wasm
            cmakeargs=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/wasm32-wasi.cmake") ;;
        *)
            local triplet
            case $1 in
                s390x*) triplet=s390x-linux-gnu ;;
                i686*) triplet=i686-linux-gnu ;;
                armhf) triplet=arm-linux-gnueabihf ;;
            esac
            cc=("$triplet-gcc") cxx=("$triplet-g++") ar=$triplet-ar
            cmakeargs=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${triplet%%-*}"
                       -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_CXX_COMPILER="$triplet-g++"
                       -DCMAKE_FIND_ROOT_PATH=/usr/$triplet) ;;
    esac
}

# failed TARGET WHAT: notes a failure of the target.
failed() {
    echo "crossbuild: $1: $2" >&2
    failures+=("$1: $2")
}

# buildlibrary TARGET DIR: the library and its examples with CMake; on
# s390x-sources and i686-sources instead the library's sources compiled
# with the compiler's default flags, into DIR/build/src/gifout/libgifout.a.
buildlibrary() {
    local target=$1 dir=$2
    if [[ $target == *-sources ]]; then
        local f objects=()
        mkdir -p "$dir/build/src/gifout"
        for f in src/gifout/*.cpp; do
            objects+=("$dir/build/src/gifout/$(basename "$f" .cpp).o")
            quietly "$dir/build.log" "${cxx[@]}" -O2 -std=gnu++20 -c "$f" -o "${objects[-1]}" || return 1
        done
        quietly "$dir/build.log" "$ar" rcs "$dir/build/src/gifout/libgifout.a" "${objects[@]}"
        return
    fi
    local extra=()
    [ "$plant" = contract ] && [ "$target" = mingw ] && extra=("-DCMAKE_CXX_FLAGS=-mfma -ffp-contract=fast")
    quietly "$dir/configure.log" cmake -S . -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKOVRANT_PROGRAMS=OFF "${cmakeargs[@]}" "${extra[@]}" &&
        quietly "$dir/build.log" cmake --build "$dir/build" -j"$jobs"
}

# checktarget TARGET: builds, runs and writes DIR/out; then compares it with
# the host's.
checktarget() {
    local target=$1 dir=$top/$1 started=$SECONDS
    settarget "$target"
    rm -rf "$dir"
    mkdir -p "$dir/out"
    buildlibrary "$target" "$dir" || { failed "$target" "the library does not build"; return; }
    # Wine makes its prefix once, before the first program, out of sight.
    [ "$target" != mingw ] || [ -d "$WINEPREFIX" ] || quietly "$top/wineboot.log" wineboot --init ||
        { failed "$target" "wine cannot make its prefix"; return; }
    local lib=$dir/build/src/gifout/libgifout.a
    # The identity program, which calls every entry point, is compiled as C
    # and linked with the C compiler alone, as a C program links the static
    # library: no C++ runtime, nothing added.  When that fails it is linked
    # as a C++ program would be, to compare its bytes all the same.  The
    # sources variants stand for a C++ program's own build and link so.
    if ! quietly "$dir/identity.log" "${cc[@]}" -std=c99 -O2 -Wall -Wextra -Werror -Isrc/gifout \
             -c tests/gifout/identity.c -o "$dir/identity.o"; then
        failed "$target" "the identity program does not compile"
        return
    fi
    if [[ $target == *-sources ]] ||
       ! "${cc[@]}" "$dir/identity.o" "$lib" -o "$dir/identity$exe" >"$dir/ccalone.log" 2>&1; then
        [[ $target == *-sources ]] ||
            failed "$target" "a C program does not link the static library with cc alone: $(
                { grep -m1 -o 'undefined.*' "$dir/ccalone.log" || tail -n 1 "$dir/ccalone.log"; } | cut -c1-200)"
        quietly "$dir/identity.log" "${cxx[@]}" "$dir/identity.o" "$lib" -o "$dir/identity$exe" ||
            { failed "$target" "the identity program does not link"; return; }
    fi
    (cd "$dir" && runon "$target" "./identity$exe" out) || failed "$target" "the identity program failed"
    if [[ $target != *-sources ]]; then
        local example
        for example in still callbacks animation; do
            (cd "$dir" && runon "$target" "build/examples/$example$exe" "out/example-$example.gif") ||
                failed "$target" "examples/$example.c failed"
        done
        (cd "$dir" && runon "$target" "build/examples/ppmtogif$exe" out/photo.ppm out/example-ppmtogif.gif &&
            runon "$target" "build/examples/ppmtogif$exe" -d out/photo.ppm out/example-ppmtogif-dither.gif) ||
            failed "$target" "examples/ppmtogif.c failed"
    fi
    if [ "$target" = mingw ]; then
        # Windows programs and the DLL need the system's C library alone.
        local binary imports
        for binary in "$dir/identity.exe" "$dir/build/src/gifout/libgifout.dll"; do
            imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' |
                      grep -vixE 'kernel32\.dll|msvcrt\.dll' | tr '\n' ' ') || true
            [ -z "$imports" ] || failed "$target" "${binary##*/} needs more than KERNEL32 and msvcrt: $imports"
        done
        # The DLL through its import library, as a program that ships it.
        if quietly "$dir/dll.log" "${cc[@]}" -std=c99 -O2 -Isrc/gifout examples/still.c \
               "$dir/build/src/gifout/libgifout.dll.a" -o "$dir/stilldll.exe"; then
            cp "$dir/build/src/gifout/libgifout.dll" "$dir/"
            (cd "$dir" && runon "$target" ./stilldll.exe dll-still.gif) || failed "$target" "the DLL's program failed"
        else
            failed "$target" "a C program does not link the DLL's import library"
        fi
    fi
    if [ "$target" = i686 ] && [ -f tests/gifout/sizes32.c ]; then
        if quietly "$dir/sizes32.log" "${cc[@]}" -std=c99 -O2 -Wall -Wextra -Isrc/gifout tests/gifout/sizes32.c \
               "$lib" -o "$dir/sizes32"; then
            (cd "$dir" && runon "$target" ./sizes32) || failed "$target" "tests/gifout/sizes32.c failed"
        else
            failed "$target" "tests/gifout/sizes32.c does not build"
        fi
    fi
    [ "$plant" = byte ] && [ "$target" = armhf ] && [ -f "$dir/out/still-8bit.gif" ] &&
        printf '\x55' | dd of="$dir/out/still-8bit.gif" bs=1 seek=100 conv=notrunc status=none
    [ "$target" = host ] && { echo "crossbuild: host: $(ls "$dir/out" | wc -l) files, $((SECONDS - started)) s"; return; }
    compare "$target" "$dir/out" "$((SECONDS - started))"
}

# compare TARGET FOLDER SECONDS: every file of the host's folder must be in
# FOLDER with the same bytes, and FOLDER must hold nothing more.
compare() {
    local target=$1 out=$2 reference=$top/host/out f name same=0 differ=() total=0
    for f in "$reference"/*; do
        name=${f##*/}
        # The sources variants run the identity program alone.
        [[ $target == *-sources && $name == example-* ]] && continue
        total=$((total + 1))
        if cmp -s "$f" "$out/$name"; then
            same=$((same + 1))
        else
            differ+=("$name")
        fi
    done
    for f in "$out"/*; do
        [ -e "$reference/${f##*/}" ] || differ+=("${f##*/} (not the host's)")
    done
    [ "$target" = mingw ] && { cmp -s "$reference/example-still.gif" "${out%/out}/dll-still.gif" || differ+=(dll-still.gif); }
    local how=
    [[ $target != i686* ]] || how=" (${i686run[0]##*/})"
    echo "crossbuild: $target$how: $same of $total files identical to the host's, $3 s"
    if [ ${#differ[@]} -gt 0 ]; then
        failed "$target" "${#differ[@]} files differ from the host's: ${differ[*]}"
    fi
}

# SIGINT, SIGTERM or SIGHUP stops the check: the group of the builds and
# runs gets SIGTERM, wine's server stops, and the script ends by the signal.
checkall() {
    started=$SECONDS
    checktarget host
    [ ${#failures[@]} -eq 0 ] || { echo "crossbuild: FAILED: the host's reference was not made" >&2; return 1; }
    for target in ${CROSSBUILD_TARGETS:-s390x s390x-sources i686 i686-sources armhf mingw wasm32}; do
        checktarget "$target"
    done
    stopwine
    if [ ${#failures[@]} -gt 0 ]; then
        echo "crossbuild: FAILED ($((SECONDS - started)) s):" >&2
        printf '  %s\n' "${failures[@]}" >&2
        exit 1
    fi
    echo "crossbuild: every target wrote the host's bytes ($((SECONDS - started)) s)"
}
run=
stopcheck() {
    trap - "$1"
    [ -z "$run" ] || { kill -TERM -- "-$run" 2>/dev/null || true; wait "$run" 2>/dev/null || true; }
    stopwine
    echo "crossbuild: stopped by SIG$1" >&2
    kill -"$1" $$
}
for sig in INT TERM HUP; do
    trap "stopcheck $sig" "$sig"
done
set -m
checkall </dev/null &
run=$!
set +m
rc=0
wait "$run" || rc=$?
run=
stopwine
exit $rc
