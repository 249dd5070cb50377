#!/bin/bash
# GIFs from video, side by side: makes the clips, encodes each with every
# encoder as a whole process pinned to one processor, shrinks each result
# with gifsicle, measures everything and prints the Markdown tables.
#
#   bench/video/videobench.sh [--quick] [--folder DIR] [--gifout PATH] [--cpu N] [--jobs N]
#
#   --quick       small clips (160 x 90 and 320 x 180, 20 frames) for trying things;
#                 without it 480 x 270 and 1280 x 720, 100 frames (the README's table)
#   --folder DIR  where clips, GIFs and results go (default: videobench, or
#                 videobench-quick, in the system's temporary folder); clips
#                 already made there are kept
#   --gifout PATH our tool (or GIFOUT=PATH); without either, the tree's own
#                 gifout tool is built with CMake when the tree has one, and
#                 otherwise our rows are skipped with a line saying so
#   --cpu LIST    the processors the timed runs are pinned to, one run on
#                 each at a time (default: the last); with more than one the
#                 clips are dealt out to them, and every encoder of a clip
#                 runs on the same one
#   --jobs N      measuring processes at once, after all timing is done (default 4)
#   ENCODERS="ours gifski ..."  only these rows
#   STRIDE=N      CIEDE2000 on every N-th frame (default 5; 2 with --quick);
#                 flicker is measured on every pair of frames
#
# Results: FOLDER/times.tsv (one line per GIF: clip, encoder, variant,
# status, wall, user and system seconds, peak memory in KiB, bytes),
# FOLDER/measured.jsonl (measure.py's figures), FOLDER/table.md.  A variant
# after gifsicle is timed as the encoder's run plus gifsicle's (memory: the
# larger peak).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$(cd "$here/../.." && pwd)
python=${PYTHON:-/usr/bin/python3}
quick=0
folder=
gifout=${GIFOUT:-}
cpus=$(($(nproc) - 1))
jobs=4
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1 ;;
        --folder) folder=$2; shift ;;
        --gifout) gifout=$2; shift ;;
        --cpu|--cpus) cpus=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        *) echo "videobench.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done
if [ $quick = 1 ]; then
    sizes=(160x90 320x180); frames=20; stride=${STRIDE:-2}
    folder=${folder:-${TMPDIR:-/tmp}/videobench-quick}
else
    sizes=(480x270 1280x720); frames=100; stride=${STRIDE:-5}
    folder=${folder:-${TMPDIR:-/tmp}/videobench}
fi
kinds=(pan talk screen shade testsrc2)

# shellcheck source=needs.sh
. "$here/needs.sh"
needpackages "the video benchmark's clips, peers and measurer" "${videobenchpackages[@]}"
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
gifski=$(videobenchgifski "$folder/npm")

# Ours: the path given, or the tree's own tool built with CMake.
if [ -z "$gifout" ] && grep -rqs --include=CMakeLists.txt -E 'add_executable\((gifout|gifouttool)[ )]' "$tree/src" "$tree/tools" "$tree/CMakeLists.txt"; then
    echo "Building our gifout tool (CMake, Release) in $folder/build"
    quietly "$folder/build.log" cmake -S "$tree" -B "$folder/build" -DCMAKE_BUILD_TYPE=Release -DKOVRANT_TESTS=OFF -DKOVRANT_BENCH=OFF
    quietly "$folder/build.log" cmake --build "$folder/build" -j8
    gifout=$(find "$folder/build" -type f -name gifout -perm -u+x | head -n 1)
fi
encoders=()
if [ -n "$gifout" ] && [ -x "$gifout" ]; then
    encoders+=(ours ours-q100 ours-ppm)
    echo "Ours: $gifout"
else
    echo "Ours: skipped: this tree has no gifout tool yet (give --gifout PATH or GIFOUT=PATH to time one)"
fi
encoders+=(ffmpeg ffmpeg-nodither gifski gifski-fast imagemagick pillow)
if [ -n "${ENCODERS:-}" ]; then
    chosen=()
    for encoder in "${encoders[@]}"; do
        [[ " $ENCODERS " == *" $encoder "* ]] && chosen+=("$encoder")
    done
    encoders=("${chosen[@]}")
fi

echo "Pinned to processor(s) $cpus; ${sizes[*]}, $frames frames; results in $folder"
echo "Peers: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3), gifski $("$gifski" --version | cut -d' ' -f2)," \
     "$(convert -version | head -n 1 | cut -d' ' -f2-3), Pillow $("$python" -c 'import PIL; print(PIL.__version__)')," \
     "$(gifsicle --version | head -n 1)"

# The clips, made once per folder.
for size in "${sizes[@]}"; do
    width=${size%x*} height=${size#*x}
    for kind in "${kinds[@]}"; do
        clip=$folder/clips/$kind-$size
        [ -e "$clip/.made" ] && continue
        rm -rf "$clip"
        mkdir -p "$clip"
        if [ "$kind" = testsrc2 ]; then
            ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
                -pix_fmt rgb24 "$clip/f%03d.png"
            ffmpeg -nostdin -v error -framerate 25 -i "$clip/f%03d.png" -f image2pipe -c:v ppm "$clip/clip.ppm"
        else
            "$python" "$here/clips.py" "$kind" "$width" "$height" "$frames" "$clip"
        fi
        touch "$clip/.made"
    done
done

# encodecommand ENCODER CLIP OUT: the shell command of one encoder's run.
encodecommand() {
    local encoder=$1 clip=$2 out=$3 size
    size=$(basename "$clip"); size=${size##*-}
    local q_clip q_out q_pal
    q_clip=$(printf %q "$clip") q_out=$(printf %q "$out") q_pal=$(printf %q "${out%.gif}.palette.png")
    case $encoder in
        ours) echo "$(printf %q "$gifout") --fps 25 -o $q_out $q_clip/f*.png" ;;
        ours-q100) echo "$(printf %q "$gifout") --fps 25 --quality 100 -o $q_out $q_clip/f*.png" ;;
        ours-ppm) echo "$(printf %q "$gifout") --fps 25 -o $q_out - < $q_clip/clip.ppm" ;;
        ffmpeg|ffmpeg-nodither)
            local use=paletteuse
            [ "$encoder" = ffmpeg-nodither ] && use=paletteuse=dither=none
            echo "ffmpeg -nostdin -v error -framerate 25 -i $q_clip/f%03d.png -vf palettegen -y $q_pal &&" \
                 "ffmpeg -nostdin -v error -framerate 25 -i $q_clip/f%03d.png -i $q_pal -lavfi $use -y $q_out" ;;
        gifski) echo "$(printf %q "$gifski") --quiet --fps 25 --width ${size%x*} --height ${size#*x} -o $q_out $q_clip/f*.png" ;;
        gifski-fast) echo "$(printf %q "$gifski") --quiet --fast --fps 25 --width ${size%x*} --height ${size#*x} -o $q_out $q_clip/f*.png" ;;
        imagemagick) echo "MAGICK_CONFIGURE_PATH=$(printf %q "$here/imagemagick") convert -delay 4 -loop 0 $q_clip/f*.png -layers optimize $q_out" ;;
        pillow) echo "$(printf %q "$python") $(printf %q "$here/pillowgif.py") $q_out $q_clip/f*.png" ;;
    esac
}

# timed CPU LOG COMMAND: runs the command through sh, pinned to CPU, and
# prints "status wall user system peak-KiB".
timed() {
    local cpu=$1 log=$2 command=$3 figures status
    figures=$(mktemp)
    status=0
    taskset -c "$cpu" /usr/bin/time -f '%e %U %S %M' -o "$figures" sh -c "$command" >"$log" 2>&1 || status=$?
    echo "$status $(tail -n 1 "$figures")"
    rm -f "$figures"
}

add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }

# encodeclips CPU TIMES NAME...: every encoder on each clip named, one after
# the other on one processor, and gifsicle on each result; a line per GIF
# in TIMES.
encodeclips() {
    local cpu=$1 times=$2 name clip out encoder gif status wall user system rss
    local variant option shrunk status2 wall2 user2 system2 rss2
    shift 2
    for name in "$@"; do
        clip=$folder/clips/$name
        out=$folder/gifs/$name
        mkdir -p "$out"
        for encoder in "${encoders[@]}"; do
            gif=$out/$encoder.gif
            rm -f "$out/$encoder".*
            read -r status wall user system rss < <(timed "$cpu" "$out/$encoder.log" "$(encodecommand "$encoder" "$clip" "$gif")")
            [ -s "$gif" ] || status=${status/#0/1}
            printf '%s\t%s\t\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$encoder" "$status" "$wall" "$user" "$system" "$rss" \
                "$(stat -c %s "$gif" 2>/dev/null || echo 0)" >>"$times"
            echo "$name $encoder (processor $cpu): status $status, ${wall} s, $(($(stat -c %s "$gif" 2>/dev/null || echo 0) / 1024)) KiB"
            for variant in O3 lossy; do
                option=; [ $variant = lossy ] && option=--lossy=80
                shrunk=$out/$encoder.$variant.gif
                read -r status2 wall2 user2 system2 rss2 < <(timed "$cpu" "$out/$encoder.$variant.log" \
                    "gifsicle -O3 $option $(printf %q "$gif") -o $(printf %q "$shrunk")")
                [ "$status" = 0 ] || status2=$status
                [ -s "$shrunk" ] || status2=${status2/#0/1}
                printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$encoder" "$variant" "$status2" \
                    "$(add "$wall" "$wall2")" "$(add "$user" "$user2")" "$(add "$system" "$system2")" \
                    "$((rss > rss2 ? rss : rss2))" "$(stat -c %s "$shrunk" 2>/dev/null || echo 0)" >>"$times"
            done
        done
    done
}

# The clips dealt out to the processors, largest first; each processor
# runs its clips' encoders in turn, so that every encoder of a clip is
# timed on the same processor.
names=()
for ((i = ${#sizes[@]} - 1; i >= 0; i--)); do
    for kind in "${kinds[@]}"; do names+=("$kind-${sizes[i]}"); done
done
IFS=, read -r -a processors <<<"$cpus"
declare -A dealt
for i in "${!names[@]}"; do
    p=${processors[i % ${#processors[@]}]}
    dealt[$p]+=" ${names[i]}"
done
started=$(date +%s)
rm -f "$folder"/times.*.tsv
for p in "${processors[@]}"; do
    # shellcheck disable=SC2086  # the names have no spaces
    encodeclips "$p" "$folder/times.$p.tsv" ${dealt[$p]} &
done
wait
cat "$folder"/times.*.tsv >"$folder/times.tsv"
timedone=$(date +%s)
echo "Encoding took $((timedone - started)) s; measuring with $jobs processes"

# Measuring, in parallel now that nothing is timed: one process per clip
# and encoder (its three GIFs), all writing their own file.
parts=$folder/measured.parts
rm -rf "$parts"
mkdir -p "$parts"
n=0
for size in "${sizes[@]}"; do
    for kind in "${kinds[@]}"; do
        name=$kind-$size
        for encoder in "${encoders[@]}"; do
            gifs=()
            for g in "$folder/gifs/$name/$encoder.gif" "$folder/gifs/$name/$encoder.O3.gif" "$folder/gifs/$name/$encoder.lossy.gif"; do
                [ -s "$g" ] && gifs+=("$g")
            done
            [ ${#gifs[@]} -gt 0 ] || continue
            while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
            n=$((n + 1))
            ( "$python" "$here/measure.py" measure "$folder/clips/$name" "$stride" "${gifs[@]}" \
                  >"$parts/$n.jsonl" 2>"$parts/$n.err" ||
                  echo "measure.py failed on $name $encoder: $(tail -n 1 "$parts/$n.err")" >&2 ) &
        done
    done
done
wait
# Every part repeats the source's own line; keep one per clip.
cat "$parts"/*.jsonl | awk '!(/"encoder": null/ && seen[$0]++)' >"$folder/measured.jsonl"
echo "Measuring took $(($(date +%s) - timedone)) s"
"$python" "$here/measure.py" table "$folder" | tee "$folder/table.md"
