# shellcheck shell=bash
# Sourced by the *_test.sh scripts.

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

# Each NAME.gif in FOLDER: there, byte for byte the one in REFERENCE, and
# decoded by giflib to 320 x 200 pixels.
#   checkgifs FOLDER REFERENCE NAME...
checkgifs() {
    local folder=$1 reference=$2 name
    shift 2
    for name in "$@"; do
        if [ ! -f "$folder/$name.gif" ]; then
            fail "$folder: no $name.gif"
            continue
        fi
        cmp -s "$folder/$name.gif" "$reference/$name.gif" || fail "$folder: $name.gif differs from $reference/$name.gif"
        gif2rgb -1 -o "$folder/$name.rgb" "$folder/$name.gif" 2>/dev/null ||
            fail "$folder: giflib cannot decode $name.gif"
        [ "$(stat -c %s "$folder/$name.rgb" 2>/dev/null)" = $((320 * 200 * 3)) ] ||
            fail "$folder: $name.gif does not decode to 320 x 200 pixels"
    done
}
