#!/usr/bin/env bash
# The library's only global names are its entry points: the dynamic
# symbols the shared library defines are those alone; the global symbols
# the objects of the static library define are those and names that begin
# with gifout (the namespace gifoutint its files share).
#
#   gifout_symbols_test.sh SHARED STATIC
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SHARED STATIC" >&2; exit 2; }
shared=$1 static=$2
want=$(printf '%s\n' gifaddframe gifbegin gifend gifquantize gifstrerror writegif writegifpicture | sort)
status=0

# Version nodes of the version script show as absolute symbols; they name
# no code or data.
got=$(nm -D --defined-only "$shared" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort)
if [ "$got" != "$want" ]; then
    echo "FAIL: $shared defines these dynamic symbols:" >&2
    echo "$got" >&2
    status=1
fi

# Undefined references (U) and local symbols (lower-case types) aside.
got=$(nm -C "$static" | awk 'NF >= 3 && $2 ~ /^[A-Z]$/ { $1 = $2 = ""; sub(/^ +/, ""); print }' |
      grep -v '^gifout' | sort || true)
if [ "$got" != "$want" ]; then
    echo "FAIL: $static defines these global symbols:" >&2
    echo "$got" >&2
    status=1
fi
[ $status -eq 0 ] && echo "ok: only the entry points are global:" $want
exit $status
