#!/usr/bin/env bash
# The manual pages of kovrant and maketmp: each renders without a single
# groff warning, gives apropos its one-line summary, carries the project's
# version, and shows every message of its program exactly as the program
# prints it.
#
#   manpage_test.sh SOURCEDIR VERSION
set -euo pipefail
. "$(dirname "$0")/common.sh"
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

# Each message as its program prints it: the page must show it, and the
# program's sources must still say it, so that neither drifts from the
# other.  The page is rendered unhyphenated and unjustified on one long line
# each, so that no message is broken or spread; runs of spaces become one.
#   checkpage NAME SOURCES MESSAGES SECTIONS   (the last two: names of arrays)
checkpage() {
    local name=$1 sources=$2 rendered m section
    local -n said=$3 sections=$4
    rendered=$(MANWIDTH=1000 man --nh --nj -l "$source/docs/$name.1" 2>/dev/null | col -b | tr -s ' \t' '  ')
    for m in "${said[@]}"; do
        grep -rF -- "$m" "$sources" >/dev/null || fail "no source of $name says: $m"
        [[ $rendered == *"$m"* ]] || fail "$name.1 does not show: $m"
    done
    for section in "${sections[@]}"; do
        grep -x -- "$section" <<<"$rendered" >/dev/null || fail "$name.1 has no section $section"
    done
}

kovrantmessages=(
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
kovrantsections=(NAME SYNOPSIS DESCRIPTION OPTIONS "THE PROMPT" PREVIEW DIAGNOSTICS "EXIT STATUS" ENVIRONMENT
    FILES EXAMPLES)
checkpage kovrant "$source/src" kovrantmessages kovrantsections

# maketmp's messages: the fixed part of each.
maketmpmessages=(
    "not a PBM, PGM, PPM or PAM file (P1 to P7)"
    "bad header: the "
    " is missing, malformed or too large"
    "bad PAM header: "
    " is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA"
    " is out of range (1 to 65535)"
    "has no pixels: it is "
    " pixels wide; maketmp reads at most "
    " pixels, not 320 x 200"
    " or 320 x 400"
    " (with -200)"
    ": give -fit or -stretch to scale it"
    "ends before its last pixel"
    "a plain sample is malformed"
    "a sample is greater than the maxval "
    "cannot open: "
    "cannot read: "
    "is too large: "
    "cannot write: "
    "standard input"
    "standard output"
    "usage: maketmp sample [-200] [OUT.tmp]"
    "maketmp frompnm [-fit | -stretch] [-200] [IN.pnm [OUT.tmp]]"
)
maketmpsections=(NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS OUTPUT DIAGNOSTICS "EXIT STATUS" EXAMPLES "SEE ALSO")
checkpage maketmp "$source/tools/maketmp.cpp" maketmpmessages maketmpsections

[ $failures -eq 0 ] || exit 1
echo "ok: manual page"
