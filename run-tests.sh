#!/usr/bin/env bash
# Builds kovrant and runs the whole test suite: once as a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers for
# a bounded time.  Without a display it starts a virtual X server (Xvfb) for
# the window test.  Build output goes to build.log in each build folder and is
# shown only on failure; each test run prints ctest's summary and every failing
# test's output in full (the whole run: ctest.log beside build.log).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/needpackages.sh
suitepackages=(
    "${buildpackages[@]}" pkg-config
    libgtest-dev libbenchmark-dev libgif-dev libcgif-dev  # test and benchmark libraries, GIF peers
    giflib-tools netpbm gifsicle imagemagick python3-pil   # GIF decoders: command line and Pillow
    xvfb xauth x11-utils                                   # the window test
    clang libclang-rt-14-dev                               # the fuzzers
    dpkg-dev file man-db groff-base bsdextrautils          # install rules, packages, manual page
    strace                                                 # signals sent at a chosen system call
    openssh-server openssh-client parallel rsync           # batch runs over ssh
)
needpackages "the test suite's libraries, GIF decoders to check against, Xvfb, clang, ssh" "${suitepackages[@]}"

jobs=$(nproc)
xvfbpid=
stopxvfb() { [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null || true; }
trap stopxvfb EXIT
# Xvfb picks a free display number itself: one whose socket, also in the
# abstract namespace that a chroot shares with its host, no server holds.
if [ -z "${DISPLAY:-}" ]; then
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfbpid=$!
    for _ in $(seq 100); do
        grep -q '^[0-9]' "$displayfile" && break
        kill -0 "$xvfbpid" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q '^[0-9]' "$displayfile"; then
        export DISPLAY=":$(head -n 1 "$displayfile")"
    else
        echo "Xvfb did not start: the tests that need a window are skipped" >&2
    fi
    rm -f "$displayfile"
fi

# ctest's own closing lines and the failures in full: a line for each test
# that passed or was skipped (those are listed at the end) is left out.
runtests() {
    local dir=$1 rc=0
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error >"$dir/ctest.log" 2>&1 || rc=$?
    grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*[ .](Passed|\*\*\*Skipped) +[0-9.]+ sec$|^Internal ctest changing' \
        "$dir/ctest.log" || true
    return $rc
}

status=0
for variant in normal sanitize; do
    dir=build
    flags=(-DKOVRANT_TESTS=ON -DKOVRANT_BENCH=ON)
    if [ "$variant" = sanitize ]; then
        dir=build-asan
        flags=(-DKOVRANT_TESTS=ON -DKOVRANT_SANITIZE=ON)
        # SDL's D-Bus connection keeps an allocation to the end of a run with
        # a window; that is the library's, not a leak of ours.
        export LSAN_OPTIONS="suppressions=$PWD/tests/preview/lsan.supp:print_suppressions=0"
    fi
    echo "== $variant build, in $dir/"
    mkdir -p "$dir"
    if ! quietly "$dir/configure.log" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" ||
       ! quietly "$dir/build.log" cmake --build "$dir" -j"$jobs"; then
        status=1
        continue
    fi
    echo "== $variant tests"
    runtests "$dir" || status=1
done
# The fuzzers, for a bounded time each (FUZZ_SECONDS, one minute by default).
if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzers"
    scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
fi
if [ $status -eq 0 ]; then
    echo "All tests passed: normal and sanitizer builds, and the fuzzers."
else
    echo "Some steps FAILED: see above." >&2
fi
exit $status
