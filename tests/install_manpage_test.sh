#!/usr/bin/env bash
# The manual pages of kovrant and maketmp: each renders without a single
# groff warning, gives apropos its one-line summary, carries the project's
# version, and shows every message of its program exactly as the program
# prints it.
#
#   install_manpage_test.sh SOURCEDIR VERSION
set -euo pipefail
. "$(dirname "$0")/install_common.sh"
needargs 2 "SOURCEDIR VERSION" "$@"
source=$1 version=$2
export LC_ALL=C.UTF-8 MANWIDTH=80

for name in kovrant maketmp; do
    page=$source/docs/$name.1
    # All groff warnings, not only the default ones.
    warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man could not render $name.1"
    [ -z "$warnings" ] || fail "groff warns on $name.1: $warnings"

    summary=$(lexgrog "$page" 2>&1) || fail "lexgrog finds no NAME section in $name.1: $summary"
    case $summary in
    *"\"$name - "*) ;;
    *) fail "the whatis line of $name.1 is: $summary" ;;
    esac

    th=$(grep -m 1 '^\.TH ' "$page")
    case $th in
    *"\"kovrant $version\""*) ;;
    *) fail "$name.1 is of another version: $th" ;;
    esac
done

# Unhyphenated and unjustified on one long line each, so that no message is
# broken or spread; runs of spaces become one.
rendered() { MANWIDTH=1000 man --nh --nj -l "$1" 2>/dev/null | col -b | tr -s ' \t' '  '; }

# Each message as the program prints it: the page must show it, and the
# program's sources must still say it, so that neither drifts from the other.
messages=(
    "Enter the name of the file to convert:"
    "No file name given: end of input"
    "Unknown flag: "
    "Error opening: "
    "Error reading: "
    "Error writing: "
    "Pass I through the image"
    "Line #"
    "The number of colors used is:"
    "Pass II through the image"
    "Unsupported video mode..."
    "GIF file will be created but not displayed..."
    "Assertion failed: temp < numcolors, file kovrant, line 365"
    "Abnormal program termination"
    "GIF and 'Graphic Interchange Format' are trademarks of"
    "CompuServe, Incorporated. An H&R Block Company."
)
rendered=$(rendered "$source/docs/kovrant.1")
for m in "${messages[@]}"; do
    grep -rF -- "$m" "$source/src" >/dev/null || fail "no source of the program says: $m"
    [[ $rendered == *"$m"* ]] || fail "the page does not show: $m"
done

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "THE PROMPT" PREVIEW DIAGNOSTICS "EXIT STATUS" \
    ENVIRONMENT FILES EXAMPLES; do
    grep -x -- "$section" <<<"$rendered" >/dev/null || fail "no section $section"
done

# maketmp's messages, each the fixed part of one, and its sections.
messages=(
    "not a binary PPM (P6)"
    "bad PPM header: the "
    " is missing, malformed or too large"
    " is out of range (1 to 65535)"
    " pixels; it must be 320 x 200 or 320 x 400"
    "ends before its last pixel"
    "a sample is greater than the maxval "
    "cannot open: "
    "cannot read: "
    "cannot write: "
    "usage: maketmp sample OUT.tmp"
)
rendered=$(rendered "$source/docs/maketmp.1")
for m in "${messages[@]}"; do
    grep -F -- "$m" "$source/tools/maketmp.cpp" >/dev/null || fail "maketmp does not say: $m"
    [[ $rendered == *"$m"* ]] || fail "maketmp.1 does not show: $m"
done
for section in NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -x -- "$section" <<<"$rendered" >/dev/null || fail "maketmp.1 has no section $section"
done

[ $failures -eq 0 ] || exit 1
echo "ok: manual page"
