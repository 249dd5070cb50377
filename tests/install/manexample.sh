# shellcheck shell=bash
# Sourced by the install tests: manexample PAGE FIRSTLINE OUT writes to OUT
# the program of PAGE's EXAMPLES whose paragraph begins with FIRSTLINE, as a
# reader copies it from the rendered page (the roff escapes undone).
manexample() {
    awk -v first="$2" '
        index($0, first) == 1 { found = 1 }
        found && /^\.EX$/ { inblock = 1; next }
        inblock && /^\.EE$/ { exit }
        inblock { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print }' "$1" >"$3"
    [ -s "$3" ]
}
