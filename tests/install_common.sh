# shellcheck shell=bash
# Sourced by the install_*_test.sh scripts.

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Stops at once unless the script was given exactly the arguments it names:
# one missing would shift every later one into the wrong place.
needargs() {
    local want=$1 usage=$2
    shift 2
    [ $# -eq "$want" ] || { echo "usage: $(basename "$0") $usage (got $# arguments)" >&2; exit 2; }
}

# Empties a work folder of the tests: one that does not exist yet, or one that
# an earlier run made, never anything else.
freshdir() {
    local dir=$1
    if [ -e "$dir" ] && [ ! -f "$dir/.kovrant-test" ]; then
        echo "refusing to empty $dir: no test made it" >&2
        exit 2
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/.kovrant-test"
}
