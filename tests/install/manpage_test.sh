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

# gifout(3): renders cleanly, is of this version, and names every entry
# point, struct, result code and version macro that gifout.h declares, so
# that the page and the header do not drift apart.
page=$source/docs/gifout.3
warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man could not render gifout.3"
[ -z "$warnings" ] || fail "groff warns on gifout.3: $warnings"
summary=$(lexgrog "$page" 2>&1) || fail "lexgrog finds no NAME section in gifout.3: $summary"
[[ $summary == *'"gifbegin - '* ]] || fail "the whatis lines of gifout.3 are: $summary"
grep -m 1 '^\.TH ' "$page" | grep -F "\"kovrant $version\"" >/dev/null || fail "gifout.3 is of another version"
rendered=$(MANWIDTH=1000 man --nh --nj -l "$page" 2>/dev/null | col -b)
header=$source/src/gifout/gifout.h
names=$(sed -n -e 's/^int16_t \([a-z]*\)(.*/\1/p' -e 's/^} \([a-z]*\);$/\1/p' \
    -e 's/^ *\(gif[a-z]*\) = -*[0-9]*,*.*/\1/p' -e 's/^#define \(GIFOUT_VERSION_[A-Z]*\) .*/\1/p' "$header")
[ "$(wc -w <<<"$names")" -ge 16 ] || fail "found only these names in gifout.h: $names"
for name in $names; do
    grep -qw -- "$name" <<<"$rendered" || fail "gifout.3 does not name $name"
done
for section in NAME LIBRARY SYNOPSIS DESCRIPTION "RETURN VALUE" EXAMPLES; do
    grep -qx -- "$section" <<<"$rendered" || fail "gifout.3 has no section $section"
done

[ $failures -eq 0 ] || exit 1
echo "ok: manual page"
