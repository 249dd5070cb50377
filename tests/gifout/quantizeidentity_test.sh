#!/usr/bin/env bash
# gifquantize gives the same bytes however it is compiled: the library as
# built here, against the quantizer built with fused multiply-adds allowed
# everywhere (-mfma -ffp-contract=fast) and built for i686 with that
# compiler's defaults (x87 arithmetic, -O2), on the pictures that
# quantizeidentity makes and on photos of python3-skimage converted to PPM.
# A build this machine cannot make or run is skipped with its reason; with
# none left to compare the test is skipped (77).
#
#   quantizeidentity_test.sh NORMAL FMA I686 PHOTOFOLDER   (an empty argument: not built)
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: $0 NORMAL FMA I686 PHOTOFOLDER" >&2; exit 2; }
normal=$1 fma=$2 i686=$3 photofolder=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/quantizeidentity.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

photos=()
if [ -n "$photofolder" ] && command -v pngtopnm > /dev/null; then
    for name in astronaut chelsea coffee; do
        if [ -f "$photofolder/$name.png" ] && pngtopnm "$photofolder/$name.png" > "$work/$name.ppm" 2> /dev/null; then
            photos+=("$work/$name.ppm")
        fi
    done
fi
[ ${#photos[@]} -gt 0 ] || echo "note: no photos (python3-skimage and netpbm), the made pictures alone"

"$normal" "${photos[@]}" > "$work/normal.txt" || { echo "FAIL: $normal failed"; exit 1; }
lines=$(wc -l < "$work/normal.txt")
compared=0 status=0
compare() {  # compare NAME PROGRAM [RUNNER...]
    local name=$1 program=$2
    shift 2
    if ! "$@" "$program" "${photos[@]}" > "$work/$name.txt"; then
        echo "FAIL: the $name build failed to run"
        status=1
        return
    fi
    if cmp -s "$work/normal.txt" "$work/$name.txt"; then
        echo "ok: the $name build gives the same $lines results"
    else
        echo "FAIL: the $name build differs:"
        diff "$work/normal.txt" "$work/$name.txt" | head -20
        status=1
    fi
    compared=$((compared + 1))
}

if [ -z "$fma" ]; then
    echo "skipped the fused multiply-add build: the compiler does not take -mfma"
elif ! grep -qw fma /proc/cpuinfo 2> /dev/null; then
    echo "skipped the fused multiply-add build: this processor has no FMA instructions"
else
    compare fma "$fma"
fi

if [ -z "$i686" ]; then
    echo "skipped the i686 build: not made (no i686-linux-gnu-gcc, from g++-i686-linux-gnu; or a sanitizer build)"
elif "$i686" -c 2> /dev/null; then
    compare i686 "$i686"
elif command -v qemu-i386 > /dev/null && qemu-i386 "$i686" -c 2> /dev/null; then
    compare i686 "$i686" qemu-i386
else
    echo "skipped the i686 build: this kernel does not run i386 programs and there is no qemu-i386"
fi

[ $compared -gt 0 ] || exit 77
exit $status
