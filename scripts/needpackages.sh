# Sourced by the set-up scripts: the Debian packages they need, and long steps
# run quietly with their output kept in a log.

# needpackages WHY PACKAGE...: makes sure the packages are installed, saying in
# one line what is installed and why.  As root it installs what is missing;
# otherwise it prints the exact command and fails.
needpackages() {
    local why=$1 missing=() p log
    shift
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages ($why). Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]} ($why)"
    log=$(mktemp)
    if ! (export DEBIAN_FRONTEND=noninteractive
          apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}") >"$log" 2>&1; then
        echo "apt-get could not install: ${missing[*]}" >&2
        tail -n 30 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# quietly LOG COMMAND...: runs the command with all its output in LOG; when it
# fails, shows the first errors and the end of LOG.
quietly() {
    local log=$1 rc=0
    shift
    "$@" >"$log" 2>&1 || rc=$?
    [ $rc -eq 0 ] && return 0
    echo "Failed (status $rc): $*" >&2
    if grep -q -E 'error:|Error' "$log"; then
        echo "-- first errors in $log:" >&2
        grep -E 'error:|Error' "$log" | head -n 15 >&2
    fi
    echo "-- last lines of $log:" >&2
    tail -n 40 "$log" >&2
    return $rc
}

# What building the program needs: a compiler, CMake, the SDL2 headers of
# the preview and libpng's of the gifout command.
buildpackages=(cmake g++ make libsdl2-dev libpng-dev)

# What run-tests.sh adds for the test suite: its libraries, the GIF decoders
# and tools it checks against, and what its tests need of the system.
suitepackages=(
    "${buildpackages[@]}" pkg-config
    libgtest-dev libbenchmark-dev libgif-dev libcgif-dev  # test and benchmark libraries, GIF peers
    giflib-tools netpbm gifsicle imagemagick               # command-line GIF decoders
    python3-skimage pngquant python3-pil libimagequant-dev # photos for the quantizer; its benchmark peers
    xvfb xauth x11-utils                                   # the window test
    clang libclang-rt-14-dev                               # the fuzzers
    g++-i686-linux-gnu                                     # maketmp built for i686, its x87 arithmetic compared
    dpkg-dev file man-db groff-base bsdextrautils          # install rules, packages, manual page
    lintian devscripts                                     # the packages checked, hardening-check
    strace                                                 # signals sent at a chosen system call
    acl                                                    # access lists of a replaced GIF
    openssh-server openssh-client parallel rsync           # batch runs over ssh
)
