#!/usr/bin/env bash
# Makes the Debian packages as the README says, in a build folder of their
# own configured for /usr, and inspects them as root would see them on
# installing: names, fields, dependencies, contents and modes, copyright and
# changelog, the library's symbols and trigger, lintian's verdict, the
# hardening of every program and library, and a packaged kovrant and maketmp
# that work like the built ones.  Nothing is installed.  A build configured
# for another prefix (the suite's own, BUILDDIR) must be refused by cpack.
#
#   deb_test.sh CMAKE CPACK GENERATOR SOURCEDIR BUILDDIR VERSION KOVRANT MAKETMP WORKDIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
needargs 9 "CMAKE CPACK GENERATOR SOURCEDIR BUILDDIR VERSION KOVRANT MAKETMP WORKDIR" "$@"
cmake=$1 cpack=$2 generator=$3 source=$4 suitebuild=$5 version=$6 built=$7 maketmp=$8 work=$9
arch=$(dpkg --print-architecture)
major=${version%%.*}

freshdir "$work"
build=$work/build
"$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DKOVRANT_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" 2>&1 &&
    "$cmake" --build "$build" --parallel 2 >"$work/build.log" 2>&1 ||
    { cat "$work/configure.log" "$work/build.log"; echo "FAIL: the build for the packages failed" >&2; exit 1; }
lib=./usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$lib" = "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ] || fail "the library goes to $lib, not the multiarch folder"
(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack did not make the packages" >&2; exit 1; }

# emptyreason LOG: fails when a message of CMake in LOG (its indented lines
# after "CMake Error at ..." or "CMake Warning at ...") ends with a colon.
emptyreason() {
    awk '/^CMake (Error|Warning)/ { inmessage = 1; text = ""; next }
         inmessage && /^  / { text = text " " $0; next }
         inmessage { inmessage = 0; sub(/[ \t]+$/, "", text); if (text ~ /:$/) bad = 1 }
         END { if (inmessage) { sub(/[ \t]+$/, "", text); if (text ~ /:$/) bad = 1 }; exit bad }' "$1"
}
# Without the tools cpack needs (dpkg-shlibdeps of dpkg-dev, file), hidden
# in a mount namespace of the test's own: configuring for /usr warns, and
# cpack stops before it begins, each naming the packages with the command
# that installs them; no message ends in an empty reason.
if [ "$(id -u)" != 0 ]; then
    echo "not root: cpack without its tools is not tried"
elif ! unshare -m --propagation private true 2>/dev/null; then
    echo "no private mount namespace can be made here: cpack without its tools is not tried"
else
    for entry in "dpkg-shlibdeps file|dpkg-dev file" "file|file" "dpkg-shlibdeps|dpkg-dev"; do
        IFS='|' read -r hidden packages <<<"$entry"
        log=$work/without-${hidden// /-}
        script="set -e"
        for tool in $hidden; do
            script="$script; mount --bind /dev/null \"\$(command -v $tool)\""
        done
        unshare -m --propagation private sh -c "$script; ! command -v $hidden >/dev/null || exit 3
            \"\$0\" \"$build\" >'$log.configure' 2>&1 || exit 4
            cd '$build' && exec \"\$1\" -G DEB -B '$work/without'" "$cmake" "$cpack" >"$log.cpack" 2>&1 && rc=0 || rc=$?
        case $rc in
        0) fail "cpack without $hidden made packages" ;;
        3) fail "without $hidden: the tools could not be hidden: $(cat "$log.cpack")" ;;
        4) fail "without $hidden: the build did not configure: $(cat "$log.configure")" ;;
        esac
        for step in configure cpack; do
            said=$(tr -s ' \n' '  ' <"$log.$step")
            [[ $said == *"need packages that are not installed here, $packages: sudo apt-get install $packages"* ]] ||
                fail "$step without $hidden does not say to install $packages: $said"
            emptyreason "$log.$step" || fail "$step without $hidden gives an empty reason: $said"
        done
    done
    "$cmake" "$build" >"$work/reconfigure.log" 2>&1 || fail "the build did not configure again: $(cat "$work/reconfigure.log")"
    ! grep -q 'sudo apt-get install' "$work/reconfigure.log" || fail "with the tools, configuring warns: $(cat "$work/reconfigure.log")"
fi

# The suite's build folder is for a local install: packages made from it
# would put the library outside the multiarch folder.
if [ "$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$suitebuild/CMakeCache.txt")" != /usr ]; then
    if (cd "$suitebuild" && "$cpack" -G DEB -B "$work/refused") >"$work/refused.log" 2>&1; then
        fail "cpack made packages from a build folder not configured for /usr"
    fi
    tr -s ' \n' '  ' <"$work/refused.log" | grep -q 'make the packages in a build folder of their own' ||
        fail "cpack refused the build for /usr/local without saying why: $(tail -n 5 "$work/refused.log")"
fi

program=$work/out/kovrant_${version}_${arch}.deb
library=$work/out/libgifout${major}_${version}_${arch}.deb
devel=$work/out/libgifout-dev_${version}_${arch}.deb
for deb in "$program" "$library" "$devel"; do
    [ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/out")" >&2; exit 1; }
done

field() { dpkg-deb -f "$1" "$2"; }
# The files of a package (not its folders), as "mode owner path" lines.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort; }
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"
}
# Each package unpacked, with its control files beside it.
for deb in "$program" "$library" "$devel"; do
    name=$(field "$deb" Package)
    dpkg-deb -x "$deb" "$work/$name"
    dpkg-deb -e "$deb" "$work/$name.control"
    (cd "$work/$name" && md5sum --quiet -c "$work/$name.control/md5sums") || fail "$name: md5sums do not match its files"
done
root=$work/kovrant libroot=$work/libgifout$major devroot=$work/libgifout-dev

# lintian, with every tag shown: an error or a warning fails, and so does
# any other tag that is neither fixed nor overridden with its reason.
lintian -I --pedantic --display-experimental "$program" "$library" "$devel" >"$work/lintian.log" 2>"$work/lintian.err" ||
    fail "lintian failed: $(cat "$work/lintian.err")"
if grep -E '^[EWIPX]: ' "$work/lintian.log" >/dev/null; then
    fail "lintian reports: $(cat "$work/lintian.log")"
fi

# Every package: the copyright file of the licence, a changelog of this
# version, and no maintainer script.
license=$(sed -n '/^Permission/,$p' "$source/LICENSE")
for name in kovrant "libgifout$major" libgifout-dev; do
    doc=$work/$name/usr/share/doc/$name
    [ -f "$doc/copyright" ] || { fail "$name has no copyright file"; continue; }
    grep -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" >/dev/null ||
        fail "$name: the copyright file is not machine-readable"
    grep -x 'Copyright: 2026 the kovrant authors' "$doc/copyright" >/dev/null || fail "$name: copyright holder"
    [ "$(sed -n '/^ Permission/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//')" = "$license" ] ||
        fail "$name: the copyright file's licence is not the text of LICENSE"
    changes=$(gzip -dc "$doc/changelog.gz" 2>/dev/null) || { fail "$name has no changelog.gz"; continue; }
    expect "$name changelog version" "$(dpkg-parsechangelog -l- -S Version <<<"$changes")" "$version"
    for script in preinst postinst prerm postrm; do
        [ -e "$work/$name.control/$script" ] && fail "$name has a $script script"
    done
done

# kovrant: the program, maketmp, their manual pages and the README, SDL2
# only recommended.
info=$(dpkg-deb -I "$program") || fail "dpkg-deb -I cannot read the kovrant package"
expect "kovrant Package" "$(field "$program" Package)" kovrant
expect "kovrant Version" "$(field "$program" Version)" "$version"
expect "kovrant Architecture" "$(field "$program" Architecture)" "$arch"
expect "kovrant Section" "$(field "$program" Section)" graphics
expect "kovrant Recommends" "$(field "$program" Recommends)" libsdl2-2.0-0
depends=$(field "$program" Depends)
[[ $depends == *libc6* ]] || fail "kovrant Depends lacks libc6: $depends"
[[ $depends == *libsdl2* ]] && fail "kovrant Depends names SDL2: $depends"
[[ $depends == *libgifout* ]] && fail "kovrant Depends names libgifout: $depends"
[[ $depends == *libstdc++* || $depends == *libgcc* ]] && fail "kovrant Depends names the C++ runtime, which is linked into it: $depends"
[ -n "$(field "$program" Maintainer)" ] || fail "kovrant has no Maintainer"
summary=$(field "$program" Description | sed -n 1p)
[[ $summary == *GIF87a* ]] || fail "kovrant summary: $summary"
expect "kovrant contents" "$(contents "$program")" \
"-rw-r--r-- root/root ./usr/share/doc/kovrant/README.md
-rw-r--r-- root/root ./usr/share/doc/kovrant/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kovrant/copyright
-rw-r--r-- root/root ./usr/share/man/man1/gifout.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kovrant.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/maketmp.1.gz
-rwxr-xr-x root/root ./usr/bin/gifout
-rwxr-xr-x root/root ./usr/bin/kovrant
-rwxr-xr-x root/root ./usr/bin/maketmp"
cmp -s "$root/usr/share/doc/kovrant/README.md" "$source/README.md" || fail "the packaged README is not README.md"

# What the package would put in place: the manual pages as written, and
# programs that work.
for page in kovrant maketmp; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "$source/docs/$page.1" ||
        fail "the packaged manual page $page.1 is not docs/$page.1"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
        fail "man cannot render the packaged page $page.1"
    [ -z "$warnings" ] || fail "the packaged page $page.1 gives warnings: $warnings"
done
packaged=$root/usr/bin/kovrant
# The preview's library is loaded by name at run time; this is the name the
# Recommends stands for.
readelf -d "$packaged" | grep 'libSDL2' >/dev/null && fail "the packaged kovrant links SDL2 directly"
grep -a 'libSDL2-2\.0\.so\.0' "$packaged" >/dev/null || fail "kovrant no longer loads libSDL2-2.0.so.0: revisit Recommends"
mkdir -p "$work/run-built" "$work/run-packaged"
"$maketmp" sample "$work/run-built/sample.tmp" >/dev/null
"$root/usr/bin/maketmp" sample "$work/run-packaged/sample.tmp" || fail "the packaged maketmp failed"
cmp -s "$work/run-built/sample.tmp" "$work/run-packaged/sample.tmp" || fail "the packaged maketmp draws another sample"
for side in built packaged; do
    exe=$built
    [ $side = packaged ] && exe=$packaged
    (cd "$work/run-$side" && env -u DISPLAY -u WAYLAND_DISPLAY "$exe" sample </dev/null >/dev/null 2>&1) ||
        fail "the $side kovrant failed"
done
cmp -s "$work/run-built/sample.gif" "$work/run-packaged/sample.gif" || fail "the packaged kovrant writes another GIF"

# libgifout1: the shared library under its soname, with shlibs, a symbols
# file and the ldconfig trigger.
expect "libgifout Package" "$(field "$library" Package)" "libgifout$major"
expect "libgifout Section" "$(field "$library" Section)" libs
[[ $(field "$library" Depends) == *libc6* ]] || fail "libgifout Depends lacks libc6: dpkg-shlibdeps did not run"
expect "libgifout contents" "$(contents "$library")" \
"-rw-r--r-- root/root $lib/libgifout.so.$version
-rw-r--r-- root/root ./usr/share/doc/libgifout$major/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/libgifout$major/copyright
lrwxrwxrwx root/root $lib/libgifout.so.$major"
control=$work/libgifout$major.control
expect "libgifout shlibs" "$(cat "$control/shlibs" 2>/dev/null)" "libgifout $major libgifout$major (>= $version)"
expect "libgifout triggers" "$(cat "$control/triggers" 2>/dev/null)" "activate-noawait ldconfig"
# The symbols file names exactly what the library exports, and what the
# version script makes global.
shared=$libroot/${lib#./}/libgifout.so.$version
# Each as name@node, the nodes themselves too, as dpkg-gensymbols lists them.
exported=$(nm -D --defined-only --with-symbol-versions "$shared" |
    awk '$2 == "A" { print $3 "@" $3; next } { sub(/@@/, "@", $3); print $3 }' | sort)
listed=$(awk '/^ / { print $1 }' "$control/symbols" 2>/dev/null | sort)
global=$(awk '/^GIFOUT_[0-9.]+[ \t]*\{/ { node = $1; sub(/\{.*/, "", node); print node "@" node; next }
              /^[ \t]*global:/ { inglobal = 1; next }
              /^[ \t]*local:/ || /^}/ { inglobal = 0 }
              inglobal && match($0, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*;/) {
                  name = $1; sub(/;.*/, "", name); print name "@" node }' "$source/cmake/gifout.map" | sort)
[ -n "$exported" ] || fail "the packaged library exports nothing"
expect "symbols against the library's exports" "$listed" "$exported"
expect "symbols against cmake/gifout.map" "$listed" "$global"
expect "symbols header" "$(sed -n 1p "$control/symbols" 2>/dev/null)" "libgifout.so.$major libgifout$major #MINVER#"
awk -v major="$major" '/^ / && ($2 !~ /^[0-9]+\.[0-9]+\.[0-9]+$/ || $1 !~ "@GIFOUT_" major "([.][0-9]+)?$") { bad = 1 }
    END { exit bad }' "$control/symbols" || fail "a symbol has no version, or not of soname $major: $(cat "$control/symbols")"

# libgifout-dev: everything to build against the library, tied to its
# version, with the README, the library's manual pages and its examples.
expect "libgifout-dev Package" "$(field "$devel" Package)" libgifout-dev
expect "libgifout-dev Section" "$(field "$devel" Section)" libdevel
expect "libgifout-dev Depends" "$(field "$devel" Depends)" "libgifout$major (= $version)"
devfiles=$(contents "$devel" | awk '{ print $3 }' | tr '\n' ' ')
for f in ./usr/include/gifout.h "$lib/libgifout.a" "$lib/libgifout.so" \
    "$lib/cmake/gifout/gifoutConfig.cmake" "$lib/cmake/gifout/gifoutConfigVersion.cmake" \
    "$lib/cmake/gifout/gifoutTargets.cmake" "$lib/pkgconfig/gifout.pc" \
    ./usr/share/doc/libgifout-dev/README.md ./usr/share/doc/libgifout-dev/copyright \
    ./usr/share/doc/libgifout-dev/changelog.gz; do
    [[ " $devfiles" == *" $f "* ]] || fail "libgifout-dev lacks $f"
done
for example in "$source"/examples/*.c; do
    [ -e "$example" ] || continue
    cmp -s "$example" "$devroot/usr/share/doc/libgifout-dev/examples/$(basename "$example")" ||
        fail "libgifout-dev does not hold examples/$(basename "$example")"
done
for page in "$source"/docs/*.3; do
    [ -e "$page" ] || continue
    gzip -dc "$devroot/usr/share/man/man3/$(basename "$page").gz" 2>/dev/null | cmp -s - "$page" ||
        fail "libgifout-dev does not hold docs/$(basename "$page")"
done
grep -x 'prefix=/usr' "$devroot/${lib#./}/pkgconfig/gifout.pc" >/dev/null ||
    fail "the packaged gifout.pc is not for /usr: $(head -n 1 "$devroot/${lib#./}/pkgconfig/gifout.pc")"

# The packages as installed, in a mount namespace of the test's own where
# overlays lay them over /usr (nothing of the machine changes): a program
# builds with `cc prog.c -lgifout` alone and runs (the photo example of
# gifout(3), as the installed page shows it), pkg-config gives no flags but
# -lgifout, and `man CALL` finds the page of each call of the library.
if [ "$(id -u)" != 0 ]; then
    echo "not root: the packages are not tried as installed"
elif ! unshare -m --propagation private true 2>/dev/null; then
    echo "no private mount namespace can be made here: the packages are not tried as installed"
else
    multiarch=${lib#./usr/}
    cat >"$work/installed.sh" <<EOF
set -eu
for d in include $multiarch share/man share/doc; do
    lower=/usr/\$d
    for r in "$libroot" "$devroot"; do
        [ -d "\$r/usr/\$d" ] && lower=\$r/usr/\$d:\$lower
    done
    mount -t overlay kovrant-test -o "lowerdir=\$lower" "/usr/\$d" || exit 3
done
[ -f /usr/include/gifout.h ] || exit 3
cd "$work"
gzip -dc /usr/share/man/man3/gifout.3.gz >installed-gifout.3
. "$(cd "$(dirname "$0")" && pwd)/manexample.sh"
manexample installed-gifout.3 'A true-colour picture through' installed-photo.c
cc -std=c99 -Wall -Werror installed-photo.c -lgifout -o installed-photo
./installed-photo
mv photo.gif installed-photo.gif
realpath "\$(ldd installed-photo | awk '\$1 == "libgifout.so.$major" { print \$3 }')" >installed-resolved.txt
pkg-config --cflags --libs gifout >installed-pkgconfig.txt
for call in writegif writegifpicture gifbegin gifaddframe gifend gifquantize gifstrerror gifpalettebegin gifpaletteadd gifpaletteend gifremap gifvideobegin gifvideoframe gifvideoend; do
    echo "\$call \$(man -w \$call) \$(MANWIDTH=80 man \$call 2>&1 | sed -n '1p; /^NAME/,/^SYNOPSIS/p' | tr -s ' \\n' '  ')"
done >installed-man.txt
EOF
    rc=0
    unshare -m --propagation private sh "$work/installed.sh" >"$work/installed.log" 2>&1 || rc=$?
    if [ $rc = 3 ]; then
        echo "the overlays did not take here: the packages are not tried as installed"
    elif [ $rc != 0 ]; then
        fail "the packages as installed: $(cat "$work/installed.log")"
    else
        [ "$(head -c 6 "$work/installed-photo.gif")" = GIF87a ] ||
            fail "the photo example built with cc -lgifout wrote no GIF"
        expect "libgifout.so.$major as installed" "$(cat "$work/installed-resolved.txt")" "/usr/$multiarch/libgifout.so.$version"
        expect "pkg-config as installed" "$(tr -s ' ' <"$work/installed-pkgconfig.txt" | sed 's/ $//')" "-lgifout"
        while read -r call page shown; do
            expect "man -w $call" "$page" /usr/share/man/man3/gifout.3.gz
            [[ $shown == "GIFOUT(3)"* && $shown == *" $call"[,\ ]* ]] || fail "man $call shows: $shown"
            [ "$(gzip -dc "$devroot/usr/share/man/man3/$call.3.gz")" = ".so man3/gifout.3" ] ||
                fail "man3/$call.3.gz is not a link to gifout(3)"
        done <"$work/installed-man.txt"
        expect "the calls man was asked for" "$(wc -l <"$work/installed-man.txt")" 14
    fi
fi

# Stripped: no symbol table, debugging information or compiler comment in
# the programs and the shared library, no debugging information in any
# object of the static library.
for elf in "$root/usr/bin/kovrant" "$root/usr/bin/maketmp" "$shared"; do
    sections=$(readelf -S -W "$elf")
    grep -E '\.(debug_[a-z]+|symtab|comment) ' <<<"$sections" >/dev/null && fail "$(basename "$elf") is not stripped"
done
readelf -S -W "$devroot/${lib#./}/libgifout.a" | grep -E '\.(debug_[a-z]+|comment) ' >/dev/null &&
    fail "libgifout.a is not stripped"
nm "$devroot/${lib#./}/libgifout.a" | grep ' T writegif$' >/dev/null || fail "the stripped libgifout.a lost writegif"

# Hardening: Debian 12's C start files carry no CET marking, so nothing
# linked here shows control-flow protection (the system's own /bin/ls
# neither); the check is left out for that alone.
hardening-check --nocfprotection "$root/usr/bin/kovrant" "$root/usr/bin/maketmp" >"$work/hardening.log" ||
    fail "hardening-check: $(cat "$work/hardening.log")"
# The library's memory copies and fills are of sizes known only at run time
# or proven in bounds by the compiler, which then calls the plain functions:
# hardening-check takes that for no fortify.  That it was built with fortify
# is seen in the compile commands instead; and it calls none of the string
# and formatting functions whose unchecked forms are the usual risk.
hardening-check --nocfprotection --nofortify "$shared" >>"$work/hardening.log" ||
    fail "hardening-check: $(cat "$work/hardening.log")"
imports=$(nm -D --undefined-only "$shared" | awk '{ print $2 }' | sed 's/@.*//' | tr '\n' ' ')
for f in strcpy strcat sprintf snprintf printf fprintf fgets gets read; do
    [[ " $imports" == *" $f "* ]] && fail "libgifout calls $f"
done
grep -F '"file": ' "$build/compile_commands.json" >/dev/null || fail "no compile commands"
awk '/"command"/ && (!/-D_FORTIFY_SOURCE=2/ || !/-fstack-protector-strong/) { bad = 1 } END { exit bad }' \
    "$build/compile_commands.json" || fail "a file was compiled without the hardening flags"

[ $failures -eq 0 ] || { echo "$info" >&2; exit 1; }
echo "ok: Debian packages, lintian-clean and hardened"
