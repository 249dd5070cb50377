#!/usr/bin/env bash
# Builds kovrant and runs the whole test suite: once as a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.  Without a display it
# starts a virtual X server (Xvfb) for the window test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/needpackages.sh
needpackages "${buildpackages[@]}" libbenchmark-dev libgif-dev giflib-tools netpbm gifsicle imagemagick \
    xvfb xauth x11-utils clang libclang-rt-14-dev dpkg-dev file man-db groff-base bsdextrautils

jobs=$(nproc)
xvfbpid=
stopxvfb() { [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null || true; }
trap stopxvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfbpid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        break
    done
fi

status=0
for variant in normal sanitize; do
    dir=build
    flags=(-DKOVRANT_BENCH=ON)
    if [ "$variant" = sanitize ]; then
        dir=build-asan
        flags=(-DKOVRANT_SANITIZE=ON)
        # SDL's D-Bus connection keeps an allocation to the end of a run with
        # a window; that is the library's, not a leak of ours.
        export LSAN_OPTIONS="suppressions=$PWD/tests/display_lsan.supp:print_suppressions=0"
    fi
    echo "== $variant build"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
    cmake --build "$dir" -j"$jobs"
    echo "== $variant tests"
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure || status=1
done
# The fuzzers, for a bounded time each (FUZZ_SECONDS, one minute by default).
if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzers"
    scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
fi
exit $status
