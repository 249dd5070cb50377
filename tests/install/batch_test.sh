#!/usr/bin/env bash
# Batch use: a folder of pictures converted in parallel with xargs -P, exactly
# as the manual page shows it, against a run of one picture after another.
# Every GIF file must be there, decode with giflib, and match the sequential
# run byte for byte.  With a display (DISPLAY names one that answers, and on
# which the program opens its window), the batch runs once more with the
# preview on: the commands' standard input is /dev/null, so no wait may hold
# them up.  Without one, that half is skipped (status 77) and says why.
#
#   batch_test.sh KOVRANT MAKETMP WORKDIR WINDOW
#
# WINDOW is 1 when kovrant was built with its preview window, else 0.
set -euo pipefail
. "$(dirname "$0")/common.sh"
needargs 4 "KOVRANT MAKETMP WORKDIR WINDOW" "$@"
kovrant=$1 maketmp=$2 work=$3 window=$4
record=482

freshdir "$work"
mkdir -p "$work/pictures" "$work/one-by-one"
cd "$work"
# Distinct pictures from the sample: its records turned round by a different
# number of lines each, a picture cut short, an empty one, and names with a
# space and a leading dot, which the pipeline must pass through whole.
"$maketmp" sample sample.tmp >/dev/null
names=()
for k in 0 1 2 3 5 8 13 21 34 55 89 144; do
    name=turned$k
    { tail -c +$((record * k + 1)) sample.tmp; head -c $((record * k)) sample.tmp; } >"pictures/$name.tmp"
    names+=("$name")
done
head -c $((record * 150 + 100)) sample.tmp >"pictures/cut short.tmp"
: >pictures/.empty.tmp
names+=("cut short" .empty)
[ "$(md5sum pictures/* pictures/.empty.tmp | awk '{ print $1 }' | sort -u | wc -l)" = ${#names[@]} ] ||
    fail "the pictures are not all different"

for name in "${names[@]}"; do
    cp "pictures/$name.tmp" "one-by-one/$name.tmp"
    (cd one-by-one && env -u DISPLAY -u WAYLAND_DISPLAY "$kovrant" "$name" </dev/null >/dev/null 2>&1) ||
        fail "one by one: $name did not convert"
done

# Every .tmp file of the folder, as many at once as asked; the GIF files land
# beside them.
convertfolder() {
    local folder=$1
    shift
    find "$folder" -name '*.tmp' -print0 | sed -z 's/\.tmp$//' |
        "$@" xargs -0 -n 1 -P 4 "$kovrant" >/dev/null 2>"$folder.err"
}

checkfolder() {
    local folder=$1
    checkgifs "$folder" one-by-one "${names[@]}"
    [ "$(find "$folder" -name '*.gif' | wc -l)" = ${#names[@]} ] || fail "$folder: other GIF files than the pictures"
}

cp -r pictures headless
convertfolder headless env -u DISPLAY -u WAYLAND_DISPLAY || fail "headless: xargs reports a failed conversion"
checkfolder headless
# Without a display, the two preview lines of each run and nothing else.
[ "$(grep -c '^Unsupported video mode\.\.\.$' headless.err)" = ${#names[@]} ] || fail "headless: $(cat headless.err)"

# The display half needs a display the program can use: one that answers,
# and, with the window built in, on which a run opens its window.
skipped=
if [ -z "${DISPLAY:-}" ]; then
    skipped="no display (DISPLAY is not set): the batch with the preview is not tried"
elif ! xdpyinfo >/dev/null 2>&1; then
    skipped="the display $DISPLAY does not answer: the batch with the preview is not tried"
elif [ "$window" = 1 ]; then
    mkdir probe
    cp one-by-one/turned0.tmp probe/
    (cd probe && "$kovrant" turned0 </dev/null >/dev/null 2>err.txt) || fail "with a display: a run failed: $(cat probe/err.txt)"
    if grep -qxF 'Unsupported video mode...' probe/err.txt; then
        skipped="the program opens no window on $DISPLAY here, though the display answers: the batch with the preview is not tried"
    fi
fi
if [ -z "$skipped" ]; then
    cp -r pictures shown
    convertfolder shown timeout 600 || fail "with a display: xargs reports a failed or stopped conversion"
    checkfolder shown
    if [ "$window" = 1 ] && [ -s shown.err ]; then
        fail "with a display: the preview did not open: $(head -n 2 shown.err)"
    fi
fi

[ $failures -eq 0 ] || exit 1
if [ -n "$skipped" ]; then
    echo "SKIP: $skipped (the batch without a display passed)"
    exit 77
fi
echo "ok: batch of ${#names[@]} pictures"
