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
. scripts/skippedtests.sh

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
xvfbdir=
# The X server stopped, and its private folder (display file, authority file)
# gone.  It is waited for, so that nothing of the run is left once the
# script ends.
stopxvfb() {
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null || true
    [ -z "$xvfbpid" ] || wait "$xvfbpid" 2>/dev/null || true
    [ -z "$xvfbdir" ] || rm -rf -- "$xvfbdir"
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
    [ -z "${skips:-}" ] || rm -f -- "$skips"
    trap - EXIT "$1"
    kill -"$1" $$
    exit $((128 + $(kill -l "$1")))
}
trap stopxvfb EXIT
for sig in INT TERM HUP; do
    trap "stoprun $sig" "$sig"
done
standin=${KOVRANT_SUITE_STANDIN:-}
[ -n "$standin" ] ||
    needpackages "the test suite's libraries, GIF decoders to check against, Xvfb, clang, ssh" "${suitepackages[@]}"

jobs=$(nproc)
# Xvfb picks a free display number itself: one whose socket, also in the
# abstract namespace that a chroot shares with its host, no server holds.
# Only clients with its cookie may connect (as xvfb-run has it): a fresh
# MIT-MAGIC-COOKIE-1 in an authority file of a folder of our own (mode 0700,
# the file 0600), for any display, since the number is known only once the
# server runs; the tests get it through XAUTHORITY.  Without it any user of
# the machine could watch the tests' windows, type into them or close them.
if [ -z "${DISPLAY:-}" ]; then
    xvfbdir=$(mktemp -d "${TMPDIR:-/tmp}/kovrant-xvfb.XXXXXX")
    (umask 077 && : >"$xvfbdir/auth" && : >"$xvfbdir/display")
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    if [ ${#cookie} -eq 32 ] &&
        echo "ffff 0000  0000  0012 $(printf MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n') 0010 $cookie" |
        xauth -q -f "$xvfbdir/auth" nmerge - 2>/dev/null; then
        Xvfb -displayfd 3 -auth "$xvfbdir/auth" -screen 0 1280x1024x24 -nolisten tcp \
            3>"$xvfbdir/display" >/dev/null 2>&1 &
        xvfbpid=$!
        for _ in $(seq 100); do
            grep -q '^[0-9]' "$xvfbdir/display" && break
            kill -0 "$xvfbpid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    cookie=
    if grep -q '^[0-9]' "$xvfbdir/display"; then
        export DISPLAY=":$(head -n 1 "$xvfbdir/display")" XAUTHORITY="$xvfbdir/auth"
    else
        echo "Xvfb did not start (are xvfb and xauth installed?): the tests that need a window are skipped" >&2
    fi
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
# The tests each variant skipped, as "variant<tab>name<tab>reason" lines.
skips=$(mktemp)
trap 'stopxvfb; rm -f -- "$skips"' EXIT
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
    skippedtests "$dir" | sed "s/^/$variant\t/" >>"$skips"
    if [ -s "$skips" ] && grep -q "^$variant	" "$skips"; then
        echo "Skipped in the $variant tests, and why:"
        grep "^$variant	" "$skips" | cut -f 2- | sed 's/\t/: /; s/^/  /'
    fi
done
# The fuzzers, for a bounded time each (FUZZ_SECONDS, one minute by default).
if [ -z "$standin" ] && [ -x scripts/fuzz.sh ]; then
    echo "== fuzzers"
    ingroup scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
fi
said=
[ -n "$standin" ] || said="; $(skipsummary "$skips")"
if [ $status -eq 0 ]; then
    echo "All tests passed: normal and sanitizer builds, and the fuzzers$said."
else
    echo "Some steps FAILED: see above$said." >&2
fi
exit $status
