#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs every one of them
# for SECONDS (60 by default), all at the same time.  Fails when the build
# fails or any target reports a finding.  Everything the runs make stays in
# build-fuzz/ (or FUZZ_DIR): build.log holds the build's output, corpus/TARGET
# grows from run to run on top of the seeds in fuzz/corpus/TARGET,
# findings/TARGET holds the inputs of findings, logs/TARGET.log the whole
# output of a target.  Reproduce a finding with
#   build-fuzz/TARGET build-fuzz/findings/TARGET/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${FUZZ_DIR:-build-fuzz}
. scripts/needpackages.sh
needpackages "clang with its libFuzzer runtime, and giflib, to build the fuzzers" \
    cmake make clang libclang-rt-14-dev libgif-dev

echo "== building the fuzzers in $dir/ (log: $dir/build.log)"
mkdir -p "$dir"
CC=clang CXX=clang++ quietly "$dir/configure.log" cmake -S fuzz -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "$dir/build.log" cmake --build "$dir" -j"$(nproc)"

# The conversion target takes .tmp files far past 400 records.
# The netpbm reader's target may allocate at most 64 MiB at once: a
# picture's memory follows its row, whatever height its header gives.
targets=(gifout_fuzzer frames_fuzzer conversion_fuzzer pnm_fuzzer)
declare -A maxlen=([gifout_fuzzer]=8192 [frames_fuzzer]=16384 [conversion_fuzzer]=500000 [pnm_fuzzer]=200000)
declare -A options=([pnm_fuzzer]=-malloc_limit_mb=64)

echo "== running each fuzzer for $seconds seconds"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs"
    "$dir/$t" -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=60 -rss_limit_mb=4096 ${options[$t]:-} \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
        "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    log=$dir/logs/$t.log
    rc=0
    wait "${pids[$i]}" || rc=$?
    if [ $rc -eq 0 ]; then
        done=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
        echo "$t: clean: ${done:-no summary line}"
    else
        status=1
        echo "$t: FINDING (exit status $rc), see $log and $dir/findings/$t/" >&2
        grep -E 'check failed|ERROR: |SUMMARY: |Test unit written' "$log" | head -20 >&2 || true
    fi
done
exit $status
