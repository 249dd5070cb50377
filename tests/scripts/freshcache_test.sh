#!/usr/bin/env bash
# freshmachine.sh's cache of base roots, which root unpacks and enters: only a
# real folder of the user running it alone (owned by that user, mode 0700) is
# taken, made so when it is missing; a link, a file, a folder of another user
# or one that others may write is refused and left as it was.  With
# --check-cache the script checks the folder and stops; a whole run as root
# must refuse a planted cache before it unpacks or writes anything there.
#
#   freshcache_test.sh FRESHMACHINE WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../install/common.sh
. "$here/../install/common.sh"
needargs 2 "FRESHMACHINE WORKDIR" "$@"
fresh=$1 work=$2

freshdir "$work"
cd "$work"
me=$(id -un)
root=0
[ "$(id -u)" = 0 ] && root=1
other=nobody
id -u "$other" >/dev/null 2>&1 || other=

# What a planted cache holds: a tarball and a link where the log goes.
plantinto() {
    mkdir -p "$1"
    echo planted >"$1/base-0123456789abcdef.tar"
    ln -s "$work/victim" "$1/mmdebstrap.log"
}
# The state of a cache left alone: its type, owner, mode and every name in it.
state() {
    [ -e "$1" ] || [ -L "$1" ] || { echo missing; return; }
    stat -c '%F %U %a' -- "$1"
    [ -d "$1" ] && [ ! -L "$1" ] && [ -r "$1" ] && (cd "$1" && find . -mindepth 1 -printf '%y %p %s\n' | sort)
    return 0
}

# Each case: its name, how it is planted, and the reason the script must give
# for refusing it (empty: the folder is taken).
cases=(
    "missing|:|"
    "made before|mkdir -m 700 c && plantinto c|"
    "link to a good folder|mkdir -m 700 real && ln -s real c|a symbolic link, not a folder"
    "dangling link|ln -s nowhere c|a symbolic link, not a folder"
    "a file|echo x >c|a regular file, not a folder"
    "group may write|mkdir -m 770 c && plantinto c|mode 0770, not 0700"
    "others may read|mkdir -m 755 c && plantinto c|mode 0755, not 0700"
    "open to all|mkdir -m 777 c && plantinto c|mode 0777, not 0700"
    "sticky and open|mkdir -m 1777 c && plantinto c|mode 1777, not 0700"
    "no parent|c=c/inside|cannot make the cache folder"
)
if [ $root = 1 ] && [ -n "$other" ]; then
    cases+=("another's|mkdir -m 700 c && plantinto c && chown -R $other c|owned by $other, not by $me")
fi

n=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name plant reason <<<"$entry"
    n=$((n + 1))
    mkdir "case$n"
    (
        cd "case$n"
        c=c
        eval "$plant"
        before=$(state "$c")
        rc=0
        KOVRANT_FRESHCACHE=$PWD/$c "$fresh" --check-cache >out 2>err || rc=$?
        if [ -z "$reason" ]; then
            [ $rc = 0 ] || fail "$name: refused (status $rc): $(cat err)"
            grep -q -F "the cache $PWD/$c is $me's alone" out || fail "$name: said $(cat out)"
            [ "$(stat -c '%F %U %a' -- "$c")" = "directory $me 700" ] ||
                fail "$name: the folder is $(stat -c '%F %U %a' -- "$c")"
            if [ "$before" != missing ]; then
                [ "$(state "$c")" = "$before" ] || fail "$name: what the folder held changed"
            fi
        else
            [ $rc = 1 ] || fail "$name: status $rc, not 1"
            grep -q -F "freshmachine: " err && grep -q -F -- "$reason" err ||
                fail "$name: no refusal saying '$reason': $(cat err)"
            [ ! -s out ] || fail "$name: said on standard output: $(cat out)"
            [ "$(state "$c")" = "$before" ] || fail "$name: the refused cache was changed"
        fi
        [ ! -e "$work/victim" ] || fail "$name: something was written through the planted link"
        exit "$failures"
    ) || failures=$((failures + 1))
done

# A whole run as root refuses a planted cache before it takes anything from
# it: nothing unpacked, nothing written through its link, no step begun.
# TMPDIR names the planted folder's parent too, where the cache used to be.
if [ $root = 1 ] && [ -n "$other" ]; then
    mkdir -p planted/kovrant-freshroot
    plantinto planted/kovrant-freshroot
    chown -R "$other" planted/kovrant-freshroot
    chmod 777 planted planted/kovrant-freshroot
    before=$(state planted/kovrant-freshroot)
    rc=0
    TMPDIR=$PWD/planted KOVRANT_FRESHCACHE=$PWD/planted/kovrant-freshroot \
        timeout -k 5 60 "$fresh" >run.out 2>run.err || rc=$?
    [ $rc = 1 ] || fail "whole run: status $rc, not 1"
    grep -q -F "refusing the cache $PWD/planted/kovrant-freshroot: owned by $other" run.err ||
        fail "whole run: no refusal: $(cat run.err)"
    [ ! -s run.out ] || fail "whole run: went on: $(head -n 3 run.out)"
    [ "$(state planted/kovrant-freshroot)" = "$before" ] || fail "whole run: the planted cache was changed"
    [ ! -e victim ] || fail "whole run: wrote through the planted link"
else
    echo "(not root: the whole run and a cache of another user are not tried)"
fi

[ $failures -eq 0 ] || exit 1
echo "the cache check: ${#cases[@]} cases as they should be"
