#!/usr/bin/env bash
# run-tests.sh with a stand-in suite in place of the builds and ctest: a
# normal run reports the stand-in's result; SIGTERM or SIGHUP to the script,
# or SIGINT to its whole process group as Ctrl-C sends it, stops the run at
# once: the script dies of that signal, and nothing it started is left (the
# suite, what the suite started, the Xvfb it started itself, its authority
# file).  A test of the suite stops its own service when it gets SIGTERM, as
# the ssh test does; one that ignores SIGTERM is killed a little later.  The
# script's Xvfb lets in only clients with its cookie (XAUTHORITY, a file of
# root's alone in a folder of its own): not a client without it, nor another
# user given the file's name.
#
#   runtests_signal_test.sh RUNTESTS WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../install/common.sh
. "$here/../install/common.sh"
needargs 2 "RUNTESTS WORKDIR" "$@"
runtests=$1 work=$2
skip() { echo "SKIP: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "no Xvfb (package xvfb)"
command -v xdpyinfo >/dev/null || skip "no xdpyinfo (package x11-utils)"

freshdir "$work"
cd "$work"

# The stand-in, run for each variant: notes that it began and the display it
# was given, starts a service that it stops on SIGTERM and a plain child,
# then ends with the status asked for or waits to be stopped.
cat >standin <<'EOF'
#!/usr/bin/env bash
variant=$1 dir=$STANDIN_DIR
sleep 1000 &
service=$!
trap 'kill $service; echo stopped >"$dir/$variant.stopped"; exit 143' TERM
[ "$STANDIN_MODE" = stubborn ] && trap '' TERM
sleep 1000 &
echo "$DISPLAY" >"$dir/$variant.display"
# Who may connect to the display: with the authority given, without any, and
# another user given the same file's name.
{
    echo "authority ${XAUTHORITY:-none} $(stat -c '%a %U' -- "${XAUTHORITY:-/nonexistent}" "$(dirname -- "${XAUTHORITY:-/nonexistent}")" 2>&1 | tr '\n' ' ')"
    xdpyinfo >/dev/null 2>&1 && echo "with it: connected" || echo "with it: refused"
    XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 && echo "without: connected" || echo "without: refused"
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups xdpyinfo >/dev/null 2>&1 &&
            echo "another user: connected" || echo "another user: refused"
    fi
} >"$dir/$variant.access"
echo "$$" >"$dir/$variant.ready"
case $STANDIN_MODE in
pass | fail)
    # Held until the test has seen what runs, then ends with its children
    # still running, as a careless test might.
    while [ ! -e "$dir/$variant.go" ]; do sleep 0.1; done
    [ "$STANDIN_MODE$variant" = failnormal ] && exit 1
    exit 0
    ;;
esac
while :; do sleep 1; done
EOF
chmod +x standin

# procstart PID: the start time of the process, to tell it from a later one
# with the same number; nothing when it is gone (or has ended and waits only
# to be reaped).
procstart() {
    local line
    line=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    set -- ${line##*) }
    [ "$1" = Z ] || echo "${20}"
}
# descendants PID: every process below PID, as "pid:start" words.
descendants() {
    local found=("$1") i=0 s line p start
    while [ $i -lt ${#found[@]} ]; do
        for s in /proc/[0-9]*/stat; do
            line=$(cat "$s" 2>/dev/null) || continue
            set -- ${line##*) }
            [ "$2" = "${found[$i]}" ] && found+=("${s//[^0-9]/}")
        done
        i=$((i + 1))
    done
    for p in "${found[@]:1}"; do
        start=$(procstart "$p")
        [ -z "$start" ] || echo "$p:$start"
    done
}
# startrun FOLDER MODE: run-tests.sh with the stand-in, without a display (so
# that it starts Xvfb), as a shell with job control starts it: in a process
# group of its own, its number, with SIGINT not ignored.
startrun() {
    mkdir "$1"
    set -m
    env -u DISPLAY STANDIN_MODE="$2" STANDIN_DIR="$PWD/$1" KOVRANT_SUITE_STANDIN="$PWD/standin" \
        "$runtests" >"$1/out" 2>"$1/err" </dev/null &
    run=$!
    set +m
}
# finish SECONDS: waits so long for the run to end; sets rc.
finish() {
    local i
    for i in $(seq $(($1 * 10))); do
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$run" 2>/dev/null; then
        rc=timeout
        kill -KILL -- "-$run" 2>/dev/null || true
    fi
    local status=0
    wait "$run" 2>/dev/null || status=$?
    [ "$rc" = timeout ] || rc=$status
}
# ready FILE: waits up to 20 seconds for the stand-in's FILE.
ready() {
    for _ in $(seq 200); do
        [ -f "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
# leftover NAME PROCESSES: fails for every one of the processes still running.
leftover() {
    local p
    for p in $2; do
        [ "$(procstart "${p%%:*}")" != "${p#*:}" ] ||
            fail "$1: left running: $(cat "/proc/${p%%:*}/stat" 2>&1) $(tr '\0' ' ' <"/proc/${p%%:*}/cmdline" 2>&1)"
    done
}
# stopall PROCESSES: kills those still running after a failure.
stopall() {
    local p
    for p in $1; do
        [ "$(procstart "${p%%:*}")" = "${p#*:}" ] && kill -KILL "${p%%:*}" 2>/dev/null
    done
    return 0
}

# checkaccess NAME FILE: what the stand-in found of the display's access.
checkaccess() {
    local authority mode owner foldermode
    read -r _ authority mode owner foldermode _ < <(head -n 1 "$2")
    if [ "$authority" = none ]; then
        fail "$1: no XAUTHORITY for the display"
    elif [ "$mode $owner $foldermode" != "600 $(id -un) 700" ]; then
        fail "$1: the authority file $authority is not its user's alone: $(head -n 1 "$2")"
    fi
    grep -qx "with it: connected" "$2" || fail "$1: the tests cannot connect with their authority: $(cat "$2")"
    grep -qx "without: refused" "$2" || fail "$1: a client without the cookie connects: $(cat "$2")"
    ! grep -qx "another user: connected" "$2" || fail "$1: another user connects: $(cat "$2")"
}
# authorityleft NAME FILE: the run's authority file and its folder are gone.
authorityleft() {
    local authority
    read -r _ authority _ < <(head -n 1 "$2" 2>/dev/null || true)
    [ -n "$authority" ] && [ "$authority" != none ] || return 0
    [ ! -e "$authority" ] && [ ! -e "$(dirname -- "$authority")" ] ||
        fail "$1: left the authority file behind: $authority"
}

# Normal runs: both variants run, the result is reported, and nothing is left
# running: neither Xvfb nor what a stand-in left behind.
for entry in "pass|0|All tests passed" "fail|1|Some steps FAILED"; do
    IFS='|' read -r mode want said <<<"$entry"
    rc=
    startrun "$mode" "$mode"
    seen=
    for variant in normal sanitize; do
        if ! ready "$mode/$variant.ready"; then
            fail "$mode run: the $variant stand-in did not run: $(cat "$mode/err")"
            break
        fi
        grep -q '^:[0-9]' "$mode/$variant.display" ||
            fail "$mode run: the $variant stand-in had no display of run-tests.sh's Xvfb"
        checkaccess "$mode run, $variant" "$mode/$variant.access"
        seen="$seen $(descendants "$run")"
        touch "$mode/$variant.go"
    done
    finish 30
    [ "$rc" = "$want" ] || fail "$mode run: status $rc, not $want: $(cat "$mode/err")"
    grep -q -F "$said" "$mode/out" "$mode/err" || fail "$mode run: did not say '$said'"
    leftover "$mode run" "$seen"
    authorityleft "$mode run" "$mode/normal.access"
    stopall "$seen"
done

# Signals: SIGNAL, how it is sent (to the script, or to its group), the mode of
# the stand-in, the longest the stop may take.
for entry in "TERM|script|wait|5" "HUP|script|wait|5" "INT|group|wait|5" "TERM|script|stubborn|20"; do
    IFS='|' read -r sig to mode seconds <<<"$entry"
    name="SIG$sig to the $to, stand-in $mode"
    dir=$sig-$to-$mode
    rc=
    startrun "$dir" "$mode"
    if ! ready "$dir/normal.ready"; then
        fail "$name: the stand-in never began: $(cat "$dir/err")"
        finish 0
        continue
    fi
    before=$(descendants "$run")
    # The script's Xvfb, the stand-in, its service and its plain child.
    [ "$(wc -w <<<"$before")" -ge 4 ] || fail "$name: too few processes to follow: $before"
    target=$run
    [ "$to" = group ] && target=-$run
    kill -"$sig" -- "$target"
    finish "$seconds"
    want=$((128 + $(kill -l "$sig")))
    [ "$rc" = "$want" ] || fail "$name: status $rc, not $want (SIG$sig)"
    leftover "$name" "$before"
    authorityleft "$name" "$dir/normal.access"
    if [ "$mode" = wait ]; then
        [ -f "$dir/normal.stopped" ] || fail "$name: the stand-in was not stopped with SIGTERM"
    fi
    [ ! -f "$dir/sanitize.ready" ] || fail "$name: the run went on to the next variant"
    ! grep -q -F "All tests passed" "$dir/out" || fail "$name: reported a pass"
    stopall "$before"
done

[ $failures -eq 0 ] || exit 1
echo "run-tests.sh: normal runs reported, every signal stopped the whole run"
