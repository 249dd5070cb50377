#!/usr/bin/env bash
# Batch use across machines: GNU parallel's -S form of the README, with this
# machine both the local host (:) and a remote one reached through ssh.  The
# test starts an sshd of its own on 127.0.0.1 (its own configuration, host
# key and client key, on a free port, as the current user) and stops it on
# the way out.  Every GIF file must come back, decode with giflib, match a
# run one by one byte for byte, and nothing may be left on the remote side.
# Skipped (status 77) where no sshd can be started.
#
#   sshbatch_test.sh KOVRANT MAKETMP WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
needargs 3 "KOVRANT MAKETMP WORKDIR" "$@"
kovrant=$1 maketmp=$2 work=$3
skip() { echo "SKIP: $*"; exit 77; }

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd (Debian package openssh-server)"
for tool in ssh ssh-keygen parallel rsync gif2rgb; do
    command -v $tool >/dev/null || skip "no $tool (packages openssh-client, parallel, rsync, giflib-tools)"
done
user=$(id -un)
case $(getent passwd "$user" | cut -d: -f7) in
*/nologin | */false) skip "$user has no login shell for ssh to run commands in" ;;
esac

freshdir "$work"
cd "$work"

# Keys made for this run, with the modes sshd and ssh insist on.
ssh-keygen -q -t ed25519 -N '' -C kovrant-test-host -f hostkey
ssh-keygen -q -t ed25519 -N '' -C kovrant-test-client -f clientkey
cp clientkey.pub authorized_keys
chmod 600 hostkey clientkey authorized_keys

# As root, sshd wants its privilege separation folder, which only the
# openssh-server package's own service makes.
madeprivsep=0
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd && madeprivsep=1
fi
sshdpid=
stopsshd() {
    if [ -n "$sshdpid" ]; then
        kill "$sshdpid" 2>/dev/null || true
        wait "$sshdpid" 2>/dev/null || true
    fi
    sshdpid=
}
cleanup() {
    stopsshd
    [ $madeprivsep = 0 ] || rmdir /run/sshd 2>/dev/null || true
}
trap cleanup EXIT

bindir=$(cd "$(dirname "$kovrant")" && pwd)
mkdir remote
writeconfig() {
    # StrictModes would refuse keys under a world-writable folder such as
    # /tmp; these keys are the test's own, made a moment ago.
    cat >sshd_config <<EOF
ListenAddress 127.0.0.1
Port $1
HostKey $work/hostkey
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin yes
UsePAM no
StrictModes no
PrintMotd no
LogLevel VERBOSE
MaxStartups 64
MaxSessions 64
# The remote machine: its login folder is remote/, and kovrant is on its PATH.
ForceCommand PATH="$bindir:\$PATH"; cd "$work/remote" && eval "\$SSH_ORIGINAL_COMMAND"
EOF
    cat >ssh_config <<EOF
Host kovrant-test
    HostName 127.0.0.1
    Port $1
    User $user
    IdentityFile $work/clientkey
    IdentitiesOnly yes
    HostKeyAlias kovrant-test
    UserKnownHostsFile $work/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
    LogLevel ERROR
EOF
    echo "kovrant-test $(cat hostkey.pub)" >known_hosts
}

# A free port: one that sshd manages to listen on, tried at random.
started=0
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    writeconfig $port
    "$sshd" -t -f sshd_config 2>sshd-test.log || skip "sshd refuses its configuration: $(cat sshd-test.log)"
    "$sshd" -D -e -f sshd_config 2>>sshd.log &
    sshdpid=$!
    for _ in $(seq 100); do
        if ! kill -0 "$sshdpid" 2>/dev/null; then
            break
        fi
        if grep -F "Server listening on 127.0.0.1 port $port" sshd.log >/dev/null; then
            started=1
            break 2
        fi
        sleep 0.05
    done
    stopsshd
done
[ $started = 1 ] || skip "sshd cannot start here: $(tail -n 3 sshd.log)"

sshcommand="ssh -F $work/ssh_config"
$sshcommand kovrant-test true 2>ssh.log ||
    { echo "FAIL: no login through the test's sshd: $(cat ssh.log)" >&2; tail -n 20 sshd.log >&2; exit 1; }

# Pictures made with maketmp: its sample, and PPMs of noise at both heights,
# one of them at 16 bits; a name with a space among them.
mkdir pictures one-by-one
"$maketmp" sample pictures/sunset.tmp
noiseppm() {
    printf 'P6\n320 %d\n%d\n' "$1" "$2"
    if [ "$2" = 15 ]; then
        { tr -dc '\000-\017' </dev/urandom || true; } | head -c $((320 * $1 * 3))
    else
        head -c $((320 * $1 * 3 * ($2 > 255 ? 2 : 1))) /dev/urandom
    fi
}
noiseppm 200 255 >noise.ppm
noiseppm 400 255 >tall.ppm
noiseppm 200 65535 >deep.ppm
noiseppm 200 15 >few.ppm
"$maketmp" frompnm noise.ppm "pictures/noise one.tmp"
"$maketmp" frompnm tall.ppm pictures/tall.tmp
"$maketmp" frompnm deep.ppm pictures/deep.tmp
"$maketmp" frompnm few.ppm pictures/few.tmp
{ tail -c +$((482 * 7 + 1)) pictures/sunset.tmp; head -c $((482 * 7)) pictures/sunset.tmp; } >pictures/turned.tmp
names=(sunset "noise one" tall deep few turned)

for name in "${names[@]}"; do
    cp "pictures/$name.tmp" one-by-one/
    (cd one-by-one && env -u DISPLAY -u WAYLAND_DISPLAY "$kovrant" "$name" </dev/null >/dev/null 2>&1) ||
        fail "one by one: $name did not convert"
done

# The README's form, with the ssh configuration of the test, a job log, and
# the built kovrant on PATH here as on the remote side.  Then every GIF file
# is back, as the run one by one made it, both hosts took a share, and the
# remote side kept nothing.
batch() {
    local folder=$1 name
    shift
    PATH=$bindir:$PATH parallel --ssh "$sshcommand" --joblog "$folder.jobs" "$@" \
        -S :,kovrant-test --trc {.}.gif 'kovrant {.} </dev/null >/dev/null' ::: "$folder"/*.tmp \
        >"$folder.out" 2>"$folder.err" || fail "$folder: parallel reports a failure: $(cat "$folder.err")"
    checkgifs "$folder" one-by-one "${batchnames[@]}"
    for name in "${batchnames[@]}"; do
        rm -f "$folder/$name.gif"
    done
    [ -z "$(find "$folder" -name '*.gif')" ] || fail "$folder: other GIF files: $(find "$folder" -name '*.gif')"
    hosts=$(awk -F'\t' 'NR > 1 { print $2 }' "$folder.jobs" | sort | uniq -c | tr -s ' \n' '  ')
    awk -F'\t' 'NR > 1 && $2 == ":"' "$folder.jobs" | grep . >/dev/null ||
        fail "$folder: no picture was converted here: $hosts"
    awk -F'\t' 'NR > 1 && $2 == "kovrant-test"' "$folder.jobs" | grep . >/dev/null ||
        fail "$folder: no picture went through ssh: $hosts"
    left=$(find remote -mindepth 1 | tr '\n' ' ')
    [ -z "$left" ] || fail "$folder: left on the remote side: $left"
}

# As the README gives it, for names without spaces; and with the rsync
# options it gives for names with spaces.
mkdir plain
batchnames=()
for name in "${names[@]}"; do
    if [[ $name != *" "* ]]; then
        cp "pictures/$name.tmp" plain/
        batchnames+=("$name")
    fi
done
batch plain
batchnames=("${names[@]}")
batch pictures --rsync-opts '-rlDzR --old-args'
grep -F "Accepted publickey for $user" sshd.log >/dev/null || fail "sshd logged no login"

[ $failures -eq 0 ] || { tail -n 20 sshd.log >&2; exit 1; }
echo "ok: ${#names[@]} pictures through parallel -S :,kovrant-test, twice"
