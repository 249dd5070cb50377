#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would, on a fresh machine: a
# minimal Debian 12 root (mmdebstrap's minbase with git and ca-certificates,
# from this machine's own apt sources) with a clone of this repository at its
# HEAD.  In the clone it runs, in this order:
#   ./run-sample.sh                                     (then checks out/sample.gif)
#   cmake -S . -B build-plain && cmake --build build-plain
#                                 (with only the program's own packages installed)
#   ./run-tests.sh
# each in a chroot of its own, in private mount and process namespaces with
# their own /dev, /proc, /sys and /tmp, so that nothing mounted or started
# there outlives the step.  Fails when a step fails, when the sample GIF is
# missing or not a GIF, or when the plain build had the test libraries at hand.
# Prints how long each step took.  Needs root.
#
# The base root is kept as a tarball in /var/cache/kovrant-freshroot/ (or
# KOVRANT_FRESHCACHE), named after the apt sources and the recipe, and made
# anew after a week; the root of a run is unpacked there too.  Root runs what
# it finds there, so the folder must be root's alone: a real folder (not a
# link) owned by root with mode 0700.  It is made so when missing and refused
# otherwise.  --check-cache only checks (or makes) the folder, for the user
# running it, and stops.  KOVRANT_KEEPROOT=1 keeps the root of the run for a
# look; FUZZ_SECONDS passes on to run-tests.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/needpackages.sh"

checkonly=0
case "${1-}" in
--check-cache) checkonly=1 ;;
"") ;;
*) echo "usage: $0 [--check-cache]" >&2; exit 2 ;;
esac

suite=bookworm
basepackages=git,ca-certificates
recipe="$suite $(dpkg --print-architecture) minbase $basepackages 1"
cache=${KOVRANT_FRESHCACHE:-/var/cache/kovrant-freshroot}
# Where a program built there can be run by an unprivileged user too, as
# some tests do, and outside /usr/local, which an install test covers up.
clone=/srv/kovrant
# What the sample and the plain build must do without.
testlibraries=(libgtest-dev libgif-dev libbenchmark-dev)

fail() { echo "freshmachine: $*" >&2; exit 1; }
into() { local out=$1; shift; "$@" >"$out"; }  # into FILE COMMAND...: its standard output in FILE
now() { echo "${EPOCHREALTIME/[.,]/}"; }  # microseconds
seconds() { echo $(( ($2 - $1 + 500000) / 1000000 )); }

# entercache FOLDER: makes FOLDER, when it is missing, and enters it when it
# belongs to the user running this alone: a real folder (not a link), that
# user's, mode 0700.  From then on every name in it is relative to the
# folder entered, so that nothing resolves its path again.
entercache() {
    local dir=$1 me name found what owner mode id
    me=$(id -u)
    name=$(id -un)
    mkdir -m 700 -- "$dir" 2>/dev/null || true
    found=$(stat -c '%F|%u|%a|%d:%i' -- "$dir" 2>/dev/null) ||
        fail "cannot make the cache folder $dir (its parent must exist)"
    IFS='|' read -r what owner mode id <<<"$found"
    if [ "$what" != directory ]; then
        what="a $what, not a folder"
    elif [ "$owner" != "$me" ]; then
        what="owned by $(id -un "$owner" 2>/dev/null || echo "user $owner"), not by $name"
    elif [ "$mode" != 700 ]; then
        what="mode $(printf '%04o' "0$mode"), not 0700"
    else
        what=
    fi
    [ -z "$what" ] || fail "refusing the cache $dir: $what; it must be $name's alone:" \
        "a real folder (not a link) owned by $name with mode 0700 (remove it, or set KOVRANT_FRESHCACHE)"
    cd -P -- "$dir" || fail "cannot enter the cache folder $dir"
    [ "$(stat -c '%u|%a|%d:%i' .)" = "$owner|$mode|$id" ] ||
        fail "refusing the cache $dir: it changed while it was checked"
}

if [ $checkonly = 1 ]; then
    entercache "$cache"
    echo "freshmachine: the cache $cache is $(id -un)'s alone (a real folder, mode 0700)"
    exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "needs root, for mmdebstrap, chroot and mount namespaces: sudo $0"
entercache "$cache"
command -v mmdebstrap >/dev/null ||
    needpackages "mmdebstrap, to make a fresh Debian root" mmdebstrap ||
    fail "cannot make a fresh root here: mmdebstrap is missing and could not be installed"

commit=$(git -C "$top" rev-parse HEAD)
echo "== fresh machine: Debian 12 ($suite, minbase) with a clone of $(git -C "$top" log -1 --format='%h %s' HEAD)"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
    echo "   (the work tree has uncommitted changes: only what is committed is tried)"
fi

# This machine's own apt sources, read now so that no mirror is written down.
sources=()
if [ -f /etc/apt/sources.list ] && grep -q -E '^[[:space:]]*deb' /etc/apt/sources.list; then
    sources+=(/etc/apt/sources.list)
fi
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || fail "cannot make a fresh root here: no apt sources in /etc/apt"

key=$( { echo "$recipe"; for f in "${sources[@]}"; do echo "$f"; cat "$f"; done; } | sha256sum | cut -c1-16)
base=base-$key.tar
# Everything below is made in the cache folder entered above, and every new
# name there by mktemp, so that no name is taken over from before.
part='' log='' root='' child=''
cleanup() {
    [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
    [ -n "$part" ] && rm -f -- "$part"
    [ -z "$root" ] && return
    if grep -q -F -e " $(pwd -P)/$root/" -e " $(pwd -P)/$root " /proc/self/mountinfo; then
        echo "freshmachine: something is still mounted in $cache/$root: left in place" >&2
    elif [ "${KOVRANT_KEEPROOT:-0}" = 1 ]; then
        echo "The root is kept in $cache/$root"
    else
        rm -rf --one-file-system -- "$root"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

find . -maxdepth 1 -name 'base-*.tar' -mtime +6 -delete
started=$(now)
if [ -f "$base" ] && [ ! -L "$base" ]; then
    echo "== base root: cached ($cache/$base)"
    basemade="cached"
else
    echo "== base root: making it with mmdebstrap"
    part=$(mktemp part-XXXXXX.tar)
    log=$(mktemp mmdebstrap-XXXXXX.log)
    # The tarball goes to standard output, into the file just made: mmdebstrap
    # would open a named target by its absolute path again.
    if ! quietly "$log" into "$part" mmdebstrap --variant=minbase --include="$basepackages" \
            --format=tar "$suite" - "${sources[@]}"; then
        fail "cannot make a fresh root here: mmdebstrap failed (log: $cache/$log)"
    fi
    rm -f -- "$log"
    find . -maxdepth 1 -name 'base-*.tar' -delete
    mv -T -- "$part" "$base"
    part=
    basemade="$(seconds "$started" "$(now)") s"
fi

root=$(mktemp -d root.XXXXXX)
tar -C "$root" --numeric-owner -xf "$base"
chmod 755 "$root"
# Name lookups as on this machine.  A service that a package installs is not
# started inside the root (the usual policy of a Debian chroot), so none
# outlives a step or listens on this machine's ports.
rm -f "$root/etc/resolv.conf" "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\n# No service starts in this chroot.\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
git clone --quiet --no-hardlinks "$top" "$root$clone"
[ "$(git -C "$root$clone" rev-parse HEAD)" = "$commit" ] || git -C "$root$clone" checkout --quiet --detach "$commit"

# Runs in the new namespaces, outside the root: mounts what a machine has and
# enters the root with a login's bare environment.
inroot() {
    local root=$1 command=$2 d
    shift 2
    # The root is a mount of its own, as / is on a machine.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
    # A /dev of the root's own, with the host's plain devices bound in one by
    # one: nothing inside can remove or add a device of the host.
    mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
    for d in null zero full random urandom tty; do
        : >"$root/dev/$d"
        mount --bind "/dev/$d" "$root/dev/$d"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    ln -s pts/ptmx "$root/dev/ptmx"
    ln -s /proc/self/fd "$root/dev/fd"
    for d in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${d%%:*}" "$root/dev/${d#*:}"; done
    exec chroot "$root" /usr/bin/env -i "$@" /bin/bash -c "$command"
}

environment=(HOME=/root USER=root LOGNAME=root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for v in TERM FUZZ_SECONDS http_proxy https_proxy no_proxy; do
    [ -n "${!v:-}" ] && environment+=("$v=${!v}")
done

# step NAME COMMAND: runs COMMAND in the clone, in a chroot of its own; sets
# took to its time in seconds.
step() {
    local name=$1 command=$2 rc=0 t0
    echo "== $name"
    t0=$(now)
    unshare --mount --pid --kill-child --propagation private \
        bash -c "$(declare -f inroot); inroot \"\$@\"" inroot "$root" "cd $clone && $command" "${environment[@]}" \
        </dev/null &
    child=$!
    wait "$child" || rc=$?
    child=
    took=$(seconds "$t0" "$(now)")
    echo "-- $name: status $rc, $took s"
    return $rc
}

installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
packagecount() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' | grep -c 'install ok installed'; }

# apt's own figures for what the two commands install on this minimal
# root: run-sample.sh's packages, and all of run-tests.sh's (which include
# them), without the recommended packages (as the scripts install them) and
# with them (as the command they print for a user takes them).
step "package figures" "apt-get update -qq && . scripts/needpackages.sh &&
    for set in buildpackages suitepackages; do
        for r in --no-install-recommends ''; do
            echo \"== \$set \$r\"
            eval \"apt-get install --assume-no \$r \\\"\\\${\$set[@]}\\\"\" || true
        done
    done >packagefigures.log 2>&1" || true
# figures SET: "N packages, D MiB to download, I MiB installed" for SET
# without and with the recommended packages, from apt's lines.
figures() {
    awk -v set="$1" '/^== / { mine = $2 == set; next }
         !mine { next }
         / newly installed, / { n = $3 }
         /^Need to get / { d = $4; if ($5 == "kB") d /= 1000; if ($5 == "GB") d *= 1000 }
         /^After this operation, / { u = $4; if ($5 == "kB") u /= 1000; if ($5 == "GB") u *= 1000 }
         /^Abort/ { printf "%s%d packages, %.0f MiB to download, %.0f MiB installed", (k++ ? "; with recommends " : ""), n, d * 1e6 / 1048576, u * 1e6 / 1048576 }
         END { print "" }' "$2"
}
if [ -s "$root$clone/packagefigures.log" ]; then
    echo "   apt's figures on this minimal root: run-sample.sh's packages: $(figures buildpackages "$root$clone/packagefigures.log")"
    echo "   run-tests.sh's, run-sample.sh's among them: $(figures suitepackages "$root$clone/packagefigures.log")"
fi

status=0
before=$(packagecount)
step "./run-sample.sh" "./run-sample.sh" || status=1
sampletime=$took
gif=$root$clone/out/sample.gif
if [ $status -eq 0 ]; then
    if [ ! -s "$gif" ]; then
        echo "freshmachine: run-sample.sh made no out/sample.gif" >&2
        status=1
    elif ! head -c 6 "$gif" | grep -q -E '^GIF8[79]a$'; then
        echo "freshmachine: out/sample.gif is not a GIF: starts with $(head -c 6 "$gif" | od -An -c)" >&2
        status=1
    else
        read -r width height <<<"$(od -An -tu2 -j6 -N4 "$gif")"
        echo "   out/sample.gif: $(head -c 6 "$gif"), $width x $height, $(wc -c <"$gif") bytes;" \
            "run-sample.sh installed $(( $(packagecount) - before )) packages"
    fi
fi

plaintime=-
if [ $status -eq 0 ]; then
    present=()
    for p in "${testlibraries[@]}"; do installed "$p" && present+=("$p"); done
    if [ ${#present[@]} -gt 0 ]; then
        echo "freshmachine: run-sample.sh installed test libraries (${present[*]}): the plain build proves nothing" >&2
        status=1
    else
        for p in "${buildpackages[@]}"; do installed "$p" || fail "run-sample.sh left $p uninstalled"; done
        echo "   installed now: ${buildpackages[*]}; not installed: ${testlibraries[*]}"
        echo "   \$ cmake -S . -B build-plain && cmake --build build-plain    (log: build-plain.log)"
        if step "plain build" "{ cmake -S . -B build-plain && cmake --build build-plain; } >build-plain.log 2>&1"; then
            sed -n 's/^-- \(Tests not built.*\)/   configure said: \1/p' "$root$clone/build-plain.log"
            version=$(sed -n 's/^project(kovrant VERSION \([0-9.]*\) .*/\1/p' "$root$clone/CMakeLists.txt")
            for f in kovrant maketmp "src/gifout/libgifout.so.$version" src/gifout/libgifout.a; do
                [ -f "$root$clone/build-plain/$f" ] || { echo "freshmachine: the plain build made no build-plain/$f" >&2; status=1; }
            done
            [ $status -eq 0 ] && echo "   built: kovrant maketmp libgifout.so.$version (gifoutshared) libgifout.a (gifout)"
        else
            status=1
            tail -n 40 "$root$clone/build-plain.log" >&2
        fi
        plaintime=$took
    fi
fi

teststime=-
if [ $status -eq 0 ]; then
    step "./run-tests.sh" "./run-tests.sh" || status=1
    teststime=$took
    echo "   the root holds $(( $(packagecount) - before )) packages more than its base"
fi

echo "== fresh machine: base root $basemade, run-sample.sh $sampletime s, plain build $plaintime s," \
    "run-tests.sh $teststime s"
if [ $status -eq 0 ]; then
    echo "Fresh machine: passed"
else
    echo "Fresh machine: FAILED" >&2
fi
exit $status
