#!/usr/bin/env bash
# How run-tests.sh tells of skipped tests: a small ctest project of its own
# with tests that pass, skip as GoogleTest does, skip with a script's status
# 77 and "SKIP: ...", and skip without a word, run as run-tests.sh runs
# ctest; skippedtests must list exactly the skipped ones, each with its
# reason, and skipsummary count them by reason.
#
#   skipped_test.sh SKIPPEDTESTS CMAKE CTEST WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../install/common.sh"
needargs 4 "SKIPPEDTESTS CMAKE CTEST WORKDIR" "$@"
skippedtests=$1 cmake=$2 ctest=$3 work=$4
. "$skippedtests"

freshdir "$work"
cd "$work"
mkdir project
cat >project/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME gtestskip COMMAND sh -c "printf '%s\\n' '[ RUN      ] A.B' 'x.cpp:12: Skipped' 'skip: no X display (DISPLAY is not set)' '[  SKIPPED ] A.B (0 ms)'")
set_tests_properties(gtestskip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME scriptskip COMMAND sh -c "echo 'SKIP: no Xvfb (package xvfb)'; exit 77")
add_test(NAME otherscriptskip COMMAND sh -c "echo 'SKIP: no Xvfb (package xvfb)'; exit 77")
add_test(NAME silentskip COMMAND sh -c "exit 77")
set_tests_properties(scriptskip otherscriptskip silentskip PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
"$cmake" -S project -B build >configure.log 2>&1 || { cat configure.log; fail "the project did not configure"; exit 1; }
"$ctest" --test-dir build -j2 --output-on-failure >build/ctest.log 2>&1 || true

expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"; }
tab=$'\t'
expect "the skipped tests" "$(skippedtests build | sort)" \
"gtestskip${tab}no X display (DISPLAY is not set)
otherscriptskip${tab}no Xvfb (package xvfb)
scriptskip${tab}no Xvfb (package xvfb)
silentskip${tab}it gave no reason"
skippedtests build | sed "s/^/normal$tab/" >skips
expect "the summary" "$(skipsummary skips)" \
    "4 skipped: 2 (no Xvfb (package xvfb)); 1 (no X display (DISPLAY is not set)); 1 (it gave no reason)"
: >none
expect "the summary of none" "$(skipsummary none)" "none skipped"
expect "a folder ctest did not run in" "$(skippedtests nowhere)" ""

[ $failures -eq 0 ] || exit 1
echo "ok: skipped tests counted, each with its reason"
