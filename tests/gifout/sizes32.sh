#!/usr/bin/env bash
# Builds tests/gifout/sizes32.c with gifout's sources for a 32-bit target and
# runs it there: the library's sizes at their largest, where a 32-bit size_t
# cannot hold them all.
#
#   tests/gifout/sizes32.sh [SOURCE [WORK]]
#
# SOURCE is the project's folder (by default the one this script is in),
# WORK a folder for the objects and the program (by default a temporary one,
# removed after).  CC and CXX name the target's compilers
# (i686-linux-gnu-gcc and i686-linux-gnu-g++ by default); RUN, how to run
# its program (nothing: directly, as a 64-bit x86 kernel runs a static i686
# program; or qemu-i386, qemu-arm and the like).  The library is compiled
# with the flags of its own build and otherwise the compiler's defaults.
# The exit status is the program's: 0 passed, 1 failed, 77 skipped (no
# 1 GiB for its picture); 77 also when the compilers are not installed
# (Debian: g++-i686-linux-gnu).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source=${1:-$(cd "$here/../.." && pwd)}
CC=${CC:-i686-linux-gnu-gcc}
CXX=${CXX:-i686-linux-gnu-g++}
RUN=${RUN:-}
for compiler in "$CC" "$CXX"; do
    if ! command -v "$compiler" >/dev/null; then
        echo "skipped: $compiler is not installed (Debian: g++-i686-linux-gnu)"
        exit 77
    fi
done
if [ $# -ge 2 ]; then
    work=$2
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
objects=()
for file in "$source"/src/gifout/*.cpp; do
    object=$work/$(basename "$file" .cpp).o
    "$CXX" -std=c++20 -O2 -fno-exceptions -fno-rtti -fno-math-errno -c "$file" -o "$object"
    objects+=("$object")
done
"$CC" -std=c99 -O2 -Wall -Wextra -I"$source/src/gifout" -c "$source/tests/gifout/sizes32.c" -o "$work/sizes32.o"
"$CC" -static -o "$work/sizes32" "$work/sizes32.o" "${objects[@]}" -lm
status=0
$RUN "$work/sizes32" || status=$?
exit $status
