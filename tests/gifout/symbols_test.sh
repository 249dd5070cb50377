#!/usr/bin/env bash
# The library's only global names are its entry points: the dynamic
# symbols the shared library defines are those alone; the global symbols
# the objects of the static library define are those and names that begin
# with gifout (the namespace gifoutint its files share).  And the library
# needs no C++ runtime: what its objects use and do not define themselves
# is C library alone, no operator new or delete, no exception or run-time
# type support, no instantiation of a standard template kept in the C++
# library.
#
#   gifout_symbols_test.sh SHARED STATIC
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SHARED STATIC" >&2; exit 2; }
shared=$1 static=$2
want=$(printf '%s\n' gifaddframe gifbegin gifend gifquantize gifstrerror writegif writegifpicture \
       gifpalettebegin gifpaletteadd gifpaletteend gifremap gifvideobegin gifvideoframe gifvideoend | sort)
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
# What the objects use that none of them defines.
defined=$(nm --defined-only "$static" | awk 'NF >= 3 { print $3 }' | sort -u)
used=$(nm -u "$static" | awk 'NF >= 2 && $1 == "U" { print $2 }' | sort -u)
runtime=$(comm -23 <(echo "$used") <(echo "$defined") |
          grep -E '^_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast|__cxx' || true)
if [ -n "$runtime" ]; then
    echo "FAIL: $static uses the C++ runtime:" >&2
    echo "$runtime" | c++filt >&2
    status=1
fi
[ $status -eq 0 ] && echo "ok: only the entry points are global:" $want &&
    echo "ok: beside its own names the library uses only:" $(comm -23 <(echo "$used") <(echo "$defined"))
exit $status
