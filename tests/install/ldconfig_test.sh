#!/usr/bin/env bash
# The shared gifout after `cmake --install`: a program built with the
# README's pkg-config line finds it.  Into a folder of its own the install
# says how (and the way it says works); staged with DESTDIR it does nothing;
# into a folder the dynamic linker searches, as root, it runs ldconfig.  As
# root, where a private mount namespace can be made, the real thing as well:
# an install into /usr/local, with a tmpfs over /usr/local and /etc under an
# overlay, so that nothing of the machine's own changes.
#
#   ldconfig_test.sh CMAKE BUILDDIR LIBDIR WORKDIR CXX FLAGS
#
# FLAGS, which may be empty, go to the compiler (the sanitizer build's own).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
needargs 6 "CMAKE BUILDDIR LIBDIR WORKDIR CXX FLAGS" "$@"
cmake=$1 build=$2 libdir=$3 work=$4 cxx=$5 flags=$6
read -r -a extra <<<"$flags"

freshdir "$work"
cd "$work"
unset DESTDIR
soname=$(readelf -d "$build/src/gifout/libgifout.so" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || { echo "FAIL: the build has no shared libgifout.so" >&2; exit 1; }

# An ldconfig that notes that it ran, first on PATH.
mkdir fakebin
cat >fakebin/ldconfig <<EOF
#!/bin/sh
echo "\$@" >>"$work/ldconfig.calls"
EOF
chmod +x fakebin/ldconfig
fakepath=$work/fakebin:$PATH

cat >program.cpp <<'EOF'
// Writes a 2 x 2 GIF to standard output through the installed library.
#include <gifout.h>
#include <cstdio>

static int towrite(void *, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, stdout) == count ? 0 : gifwritefailed;
}

int main()
{
    static const uint8_t colormap[6] = {0, 0, 0, 255, 255, 255};
    static const uint8_t pixels[4] = {0, 1, 1, 0};
    gifpicture picture = {2, 2, 8, 0, 1, 0, colormap, pixels};
    return writegifpicture(&picture, towrite, nullptr) == gifok ? 0 : 1;
}
EOF
# The program ran and wrote its GIF.
wrotegif() { [ "$(head -c 6 "$1" 2>/dev/null)" = GIF87a ]; }

# 1. A folder of its own: the hint, no ldconfig, and the hint's ways work.
prefix=$work/prefix
PATH=$fakepath "$cmake" --install "$build" --prefix "$prefix" >install.log 2>&1 ||
    { cat install.log; fail "the install into a folder of its own failed"; exit 1; }
[ ! -e ldconfig.calls ] || fail "ldconfig ran for a folder the dynamic linker does not search"
grep -F -- "gifout: $prefix/$libdir is not a folder the dynamic linker searches" install.log >/dev/null ||
    fail "no hint that the library will not be found: $(cat install.log)"
for hint in "LD_LIBRARY_PATH=$prefix/$libdir" "-Wl,-rpath,$prefix/$libdir" "PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig"; do
    grep -F -- "$hint" install.log >/dev/null || fail "the hint does not say $hint"
done
read -r -a compile <<<"$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs gifout)"
"$cxx" "${extra[@]}" program.cpp "${compile[@]}" -o program || fail "the program does not build with pkg-config"
if /sbin/ldconfig -p | grep -F "$soname " >/dev/null; then
    echo "the machine has a $soname of its own: not checked that the program needs the hint"
elif ./program >plain.gif 2>plain.err; then
    fail "the program ran without the hint followed"
else
    grep -F "$soname" plain.err >/dev/null || fail "the program failed otherwise: $(cat plain.err)"
fi
LD_LIBRARY_PATH=$prefix/$libdir ./program >withpath.gif || fail "LD_LIBRARY_PATH does not find the library"
wrotegif withpath.gif || fail "with LD_LIBRARY_PATH the program wrote no GIF"
"$cxx" "${extra[@]}" program.cpp "${compile[@]}" -Wl,-rpath,"$prefix/$libdir" -o program-rpath ||
    fail "the program does not build with the run-time path"
./program-rpath >withrpath.gif && wrotegif withrpath.gif || fail "a program linked with -rpath does not find the library"

# 2. Staged: the files under DESTDIR, and nothing said or run.
DESTDIR=$work/staged PATH=$fakepath "$cmake" --install "$build" --prefix /usr/local --component gifout \
    >staged.log 2>&1 || { cat staged.log; fail "the staged install failed"; exit 1; }
[ -f "staged/usr/local/$libdir/$soname" ] || fail "the staged install put no library under DESTDIR"
[ ! -e ldconfig.calls ] || fail "ldconfig ran for a staged install"
if grep -F 'gifout:' staged.log >/dev/null; then
    fail "the staged install gives a hint: $(grep -F 'gifout:' staged.log)"
fi

# 3. The install's own step alone: a folder of the test's is not a system
# folder; /usr/local's library folder is.
step() {
    PATH=$fakepath "$cmake" -DCMAKE_INSTALL_PREFIX="$1" -P "$build/gifoutldconfig.cmake" >step.log 2>&1 ||
        fail "the ldconfig step failed: $(cat step.log)"
}
step "$work/unsearched"
[ ! -e ldconfig.calls ] || fail "ldconfig ran for a folder of the test's"
grep -F 'is not a folder the dynamic linker searches' step.log >/dev/null || fail "no hint for a folder of the test's"
step /usr/local
if [ "$(id -u)" = 0 ]; then
    [ -e ldconfig.calls ] || fail "as root, ldconfig did not run for /usr/local: $(cat step.log)"
else
    [ ! -e ldconfig.calls ] || fail "ldconfig ran without root"
    grep -F 'run ldconfig as root' step.log >/dev/null || fail "without root, no word of ldconfig: $(cat step.log)"
fi
rm -f ldconfig.calls

# 4. sudo cmake --install into /usr/local, in a world of its own.
if [ "$(id -u)" != 0 ]; then
    echo "not root: the install into /usr/local is not tried"
elif ! unshare -m --propagation private true 2>/dev/null; then
    echo "no private mount namespace can be made here: the install into /usr/local is not tried"
else
    mkdir -p overlay/upper overlay/work
    cat >system.sh <<EOF
set -eu
mount -t tmpfs kovrant-test /usr/local
mount -t overlay kovrant-test -o lowerdir=/etc,upperdir=$work/overlay/upper,workdir=$work/overlay/work /etc
# Nothing is installed unless both stand in place of the machine's own.
[ "\$(findmnt -n -o FSTYPE --target /usr/local)" = tmpfs ] || exit 3
[ "\$(findmnt -n -o FSTYPE --target /etc)" = overlay ] || exit 3
"$cmake" --install "$build" --prefix /usr/local >system-install.log 2>&1
c++ ${flags} program.cpp \$(pkg-config --cflags --libs gifout) -o system-program
./system-program >system.gif
# No flags at all: the header and the library where the compiler looks.
c++ ${flags} program.cpp -lgifout -o plain-program
./plain-program >plain-system.gif
/sbin/ldconfig -p >system-cache.txt
EOF
    if unshare -m --propagation private sh system.sh >system.log 2>&1; then
        wrotegif system.gif || fail "the program built against /usr/local wrote no GIF"
        wrotegif plain-system.gif || fail "the program built with -lgifout alone wrote no GIF"
        grep -F 'Running: ' system-install.log >/dev/null || fail "the install into /usr/local ran no ldconfig"
        grep -F "$soname " system-cache.txt >/dev/null || fail "ldconfig's cache does not hold $soname"
    elif [ $? = 3 ]; then
        echo "the mounts did not take: the install into /usr/local is not tried"
    else
        fail "the install into /usr/local: $(cat system.log system-install.log 2>/dev/null)"
    fi
fi

[ $failures -eq 0 ] || exit 1
echo "ok: the shared library is found after install"
