#!/usr/bin/env bash
# Builds kovrant and runs the whole test suite: once as a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers for
# a bounded time.  Without a display it starts a virtual X server (Xvfb) for
# the window test.  Build output goes to build.log in each build folder and is
# shown only on failure; each test run prints ctest's summary and every failing
# test's output in full (the whole run: ctest.log beside build.log).
# SIGINT, SIGTERM or SIGHUP (Ctrl-C too) stops the whole run: every step runs
# in a process group of its own, which gets SIGTERM (SIGKILL for what is left
# after 10 seconds), and the virtual X server stops with it.
#
# KOVRANT_SUITE_STANDIN=COMMAND runs COMMAND VARIANT in place of the build
# and tests of each variant, and no fuzzers, without checking the packages:
# for the tests of this script.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/needpackages.sh

# ingroup COMMAND...: runs COMMAND in a process group of its own, with
# nothing to read, and waits for it; its status is COMMAND's.  What it leaves
# running in its group is stopped.  A signal to this script ends the wait at
# once (a command in the foreground would delay the trap until it ended) and
# stoprun stops the whole group.  Job control makes the group, and unlike a
# plain background command the group does not ignore SIGINT, which the tests
# send to the program.
group=
ingroup() {
    local rc=0
    set -m
    "$@" </dev/null &
    group=$!
    set +m
    wait "$group" || rc=$?
    stopgroup "$group"
    group=
    return $rc
}
# stopgroup GROUP: SIGTERM to every process left in GROUP, SIGKILL to those
# still there after 10 seconds.
stopgroup() {
    local _
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 -- "-$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
}
xvfbpid=
displayfile=
# The X server stopped, and its display file gone when a signal came first.
# It is waited for, so that nothing of the run is left once the script ends.
stopxvfb() {
    [ -z "$displayfile" ] || rm -f -- "$displayfile"
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null || true
    [ -z "$xvfbpid" ] || wait "$xvfbpid" 2>/dev/null || true
}
# stoprun SIGNAL: stops the running step's group and the X server, then dies
# of SIGNAL itself, so that a calling shell sees the signal and stops too.
stoprun() {
    local g=$group
    trap '' INT TERM HUP
    echo "run-tests.sh: stopped by SIG$1: stopping the tests" >&2
    if [ -n "$g" ]; then
        stopgroup "$g"
        wait "$g" 2>/dev/null || true
    fi
    stopxvfb
    trap - EXIT "$1"
    kill -"$1" $$
    exit $((128 + $(kill -l "$1")))
}
trap stopxvfb EXIT
for sig in INT TERM HUP; do
    trap "stoprun $sig" "$sig"
done
standin=${KOVRANT_SUITE_STANDIN:-}
suitepackages=(
    "${buildpackages[@]}" pkg-config
    libgtest-dev libbenchmark-dev libgif-dev libcgif-dev  # test and benchmark libraries, GIF peers
    giflib-tools netpbm gifsicle imagemagick               # command-line GIF decoders
    python3-skimage pngquant python3-pil libimagequant-dev # photos for the quantizer; its benchmark peers
    xvfb xauth x11-utils                                   # the window test
    clang libclang-rt-14-dev                               # the fuzzers
    dpkg-dev file man-db groff-base bsdextrautils          # install rules, packages, manual page
    lintian devscripts                                     # the packages checked, hardening-check
    strace                                                 # signals sent at a chosen system call
    acl                                                    # access lists of a replaced GIF
    openssh-server openssh-client parallel rsync           # batch runs over ssh
)
[ -n "$standin" ] ||
    needpackages "the test suite's libraries, GIF decoders to check against, Xvfb, clang, ssh" "${suitepackages[@]}"

jobs=$(nproc)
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
    displayfile=
fi

# ctest's own closing lines and the failures in full: a line for each test
# that passed or was skipped (those are listed at the end) is left out.
runtests() {
    local dir=$1 rc=0
    ingroup ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error >"$dir/ctest.log" 2>&1 || rc=$?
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
    if [ -n "$standin" ]; then
        echo "== $variant tests (stand-in: $standin)"
        ingroup "$standin" "$variant" || status=1
        continue
    fi
    echo "== $variant build, in $dir/"
    mkdir -p "$dir"
    if ! quietly "$dir/configure.log" ingroup cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" ||
       ! quietly "$dir/build.log" ingroup cmake --build "$dir" -j"$jobs"; then
        status=1
        continue
    fi
    echo "== $variant tests"
    runtests "$dir" || status=1
done
# The fuzzers, for a bounded time each (FUZZ_SECONDS, one minute by default).
if [ -z "$standin" ] && [ -x scripts/fuzz.sh ]; then
    echo "== fuzzers"
    ingroup scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
fi
if [ $status -eq 0 ]; then
    echo "All tests passed: normal and sanitizer builds, and the fuzzers."
else
    echo "Some steps FAILED: see above." >&2
fi
exit $status
