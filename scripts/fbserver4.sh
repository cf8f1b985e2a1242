#!/usr/bin/env bash
# The Firebird 4.0 server of the tests, beside the machine's Firebird 3 server
# and without touching it or the machine's configuration.
#
#   fbserver4.sh prepare                      make the 4.0 root once (reused)
#   fbserver4.sh start  --state FILE [--data DIR]
#                                             start a 4.0 server of our own
#   fbserver4.sh run    --state FILE -- COMMAND [ARGS...]
#                                             run a command where it answers
#   fbserver4.sh stop   --state FILE          stop what "start" started
#   fbserver4.sh status --state FILE
#
# Debian 12 has no Firebird 4.0; Debian 13 (trixie) has 4.0.5. "prepare"
# makes a minimal trixie root with debootstrap and installs firebird4.0-server
# into it, once per machine (in /var/lib/slv-firebird4, or SLV_FB4_ROOT):
# later calls find it ready and return at once. The root's "firebird" user
# gets the uid and gid of the machine's, so that both servers own the files
# they make alike; its SYSDBA gets the suite's password.
#
# The tool makes this PC the server on 127.0.0.1:3050, where the machine's
# Firebird 3 listens. So "start" gives the 4.0 server a network namespace of
# its own, in which 127.0.0.1:3050 is the 4.0 server, and a mount namespace in
# which it runs in the root, with the test data folder (SLV_TEST_DATA, or
# --data) bound in at the same path: the tests hand it the same paths as the
# 3.0 server. Mounts made later under that folder (a small file system for a
# full disk) reach the server too. Its lock, run and log folders and its
# security database are private to each start, so several may run at once.
# "run" executes a command in those namespaces, in the current folder and
# with the current environment; there the machine's tools and client library
# reach the 4.0 server on 127.0.0.1. Both namespaces live as long as a small
# holder process; "stop" ends the guardian, then the holder, and nothing is
# left. Needs root, unshare, nsenter and ip.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FB4_ROOT=${SLV_FB4_ROOT:-/var/lib/slv-firebird4}
SUITE=${SLV_FB4_SUITE:-trixie}
MIRROR=${SLV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
START_TIMEOUT=${SLV_FB_START_TIMEOUT:-30}
STOP_TIMEOUT=${SLV_FB_STOP_TIMEOUT:-30}
READY=$FB4_ROOT/.slv-ready
# Inside the root.
FB4_SYSTEM=/var/lib/firebird/4.0/system
FB4_CONF=/etc/firebird/4.0/firebird.conf
FB4_LOG=/var/log/firebird

usage() {
    sed -n '4,11p' "$0" | sed 's/^# \{0,1\}/usage: /;2,$s/^usage: /       /' >&2
    exit 64
}

ACTION=${1:-}
[ -n "$ACTION" ] || usage
shift
STATE=""
DATA=${SLV_TEST_DATA:-/var/tmp/slv-test}
while [ $# -gt 0 ]; do
    case $1 in
        --state) [ $# -ge 2 ] || usage; STATE=$2; shift 2 ;;
        --data) [ $# -ge 2 ] || usage; DATA=$2; shift 2 ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
if [ "$ACTION" != prepare ]; then
    [ -n "$STATE" ] || usage
    case $STATE in /*) ;; *) STATE=$PWD/$STATE ;; esac
fi
[ "$(id -u)" -eq 0 ] || slv_die "'$ACTION' needs root (namespaces, chroot)"

# ---- the root ------------------------------------------------------------------

# Runs a command in the root, as root, with /proc mounted (the packages'
# scripts read it), in a mount namespace of its own.
in_root() {
    unshare --mount --fork -- sh -c 'mount -t proc proc "$0/proc" && exec chroot "$@"' \
        "$1" "$@"
}

make_root() {
    local new=$FB4_ROOT.new t0
    t0=$(slv_now)
    command -v debootstrap >/dev/null 2>&1 || slv_die "debootstrap is missing (bash scripts/setup.sh)"
    rm -rf "$new"
    slv_log "making the Firebird 4.0 root in $FB4_ROOT (Debian $SUITE, once per machine)"
    debootstrap --variant=minbase "$SUITE" "$new" "$MIRROR" >"$FB4_ROOT.log" 2>&1 ||
        slv_die "debootstrap failed; see $FB4_ROOT.log"
    # Packages must not start services in the root.
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod 0755 "$new/usr/sbin/policy-rc.d"
    in_root "$new" env DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 \
        apt-get -o APT::Install-Recommends=false install -y firebird4.0-server firebird4.0-utils \
        >>"$FB4_ROOT.log" 2>&1 || slv_die "installing firebird4.0-server failed; see $FB4_ROOT.log"
    in_root "$new" apt-get clean >>"$FB4_ROOT.log" 2>&1 || true

    # The root's firebird user takes the machine's ids.
    local uid gid old_uid old_gid
    uid=$(id -u firebird) && gid=$(id -g firebird) ||
        slv_die "the machine has no user 'firebird' (bash scripts/setup.sh installs Firebird 3)"
    old_uid=$(awk -F: '$1 == "firebird" { print $3 }' "$new/etc/passwd")
    old_gid=$(awk -F: '$1 == "firebird" { print $3 }' "$new/etc/group")
    [ -n "$old_uid" ] && [ -n "$old_gid" ] || slv_die "the root has no user 'firebird'"
    find "$new" -xdev -uid "$old_uid" -exec chown -h "$uid" {} +
    find "$new" -xdev -gid "$old_gid" -exec chgrp -h "$gid" {} +
    sed -i "s/^firebird:x:$old_uid:$old_gid:/firebird:x:$uid:$gid:/" "$new/etc/passwd"
    sed -i "s/^firebird:x:$old_gid:/firebird:x:$gid:/" "$new/etc/group"

    # Debian's RemoteBindAddress = localhost may name ::1 only.
    sed -i 's/^\([[:space:]]*RemoteBindAddress[[:space:]]*=\).*/\1 127.0.0.1/I' "$new$FB4_CONF"
    grep -q '^RemoteBindAddress = 127.0.0.1' "$new$FB4_CONF" ||
        echo 'RemoteBindAddress = 127.0.0.1' >>"$new$FB4_CONF"

    local out
    out=$(printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
        "$SLV_FB_PASSWORD" | in_root "$new" env -u ISC_USER -u ISC_PASSWORD LANG=C.UTF-8 \
        setpriv --reuid=firebird --regid=firebird --init-groups \
        isql-fb -q -b -user SYSDBA "$FB4_SYSTEM/security4.fdb" 2>&1) ||
        slv_die "could not set the SYSDBA password of the 4.0 root: $out"
    rm -rf "$new/tmp/firebird"

    in_root "$new" dpkg-query -W -f='${Version}\n' firebird4.0-server >"$new/.slv-ready"
    rm -rf "$FB4_ROOT"
    mv "$new" "$FB4_ROOT"
    slv_log "the Firebird 4.0 root is ready ($(cat "$READY")) in $(slv_elapsed "$t0")s"
}

do_prepare() {
    [ -f "$READY" ] && return 0
    mkdir -p "$(dirname "$FB4_ROOT")"
    # One maker at a time; the others wait and find it ready.
    exec 9>"$FB4_ROOT.lock"
    flock 9
    [ -f "$READY" ] || make_root
    exec 9>&-
}

# ---- state ---------------------------------------------------------------------

HOLDER_PID="" HOLDER_TICKS="" GUARDIAN_PID="" GUARDIAN_TICKS="" BOUND="" DATA_IN_ROOT=""
STATE_VARIABLES=(HOLDER_PID HOLDER_TICKS GUARDIAN_PID GUARDIAN_TICKS BOUND DATA_IN_ROOT)
read_state() {
    slv_read_state "$STATE" "${STATE_VARIABLES[@]}" && [ -n "$HOLDER_PID" ] && [ -n "$HOLDER_TICKS" ]
}

write_state() {
    slv_write_state "$STATE" "${STATE_VARIABLES[@]}"
}

# True when the recorded holder still runs.
holder_alive() {
    read_state && same_process "$HOLDER_PID" "$HOLDER_TICKS"
}

# Runs a command in the holder's namespaces (network only with -n).
in_namespaces() {
    nsenter -t "$HOLDER_PID" -n -m --wd="$PWD" -- "$@"
}

probe() {
    SLV_FB_ANSWER=$(nsenter -t "$HOLDER_PID" -n -- env -u ISC_USER -u ISC_PASSWORD timeout 10 \
        fbsvcmgr "$SLV_FB_HOST:service_mgr" -user "$SLV_FB_USER" -password "$SLV_FB_PASSWORD" \
        info_server_version 2>&1) && grep -q 'Server version' <<<"$SLV_FB_ANSWER"
}

# ---- start and stop ----------------------------------------------------------

# The processes whose network namespace is $1 (as /proc/PID/ns/net names it).
namespace_processes() {
    [ -n "$1" ] || return 0
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$1" ] && printf '%s\n' "${p#/proc/}"
    done
    return 0
}

# The namespaces' set-up, run inside them: loopback up, /proc and private
# lock, run, log and security folders in the root, the data folder bound in.
setup_inside() {
    local root=$1 data=$2
    ip link set lo up
    mount -t proc proc "$root/proc"
    local d
    for d in /tmp /run "$FB4_LOG"; do
        mount -t tmpfs -o mode=0755 tmpfs "$root$d"
    done
    chmod 1777 "$root/tmp"
    install -d -o firebird -g firebird -m 0770 "$root/tmp/firebird" "$root/run/firebird4.0"
    chown firebird:firebird "$root$FB4_LOG"
    # A copy of the security database, private to this server.
    local system
    system=$(mktemp -d)
    cp -a "$root$FB4_SYSTEM/." "$system/"
    mount -t tmpfs -o mode=0770 tmpfs "$root$FB4_SYSTEM"
    cp -a "$system/." "$root$FB4_SYSTEM/"
    chown firebird:firebird "$root$FB4_SYSTEM"
    rm -rf "$system"
    # The data folder at the same path; shared, so that later mounts under it
    # reach the root as well.
    mount --bind "$data" "$data"
    mount --make-shared "$data"
    mount --bind "$data" "$root$data"
}

do_start() {
    if holder_alive; then
        if probe; then
            slv_log "the Firebird 4.0 server of $STATE answers already"
            return 0
        fi
        stop_recorded
    fi
    rm -f "$STATE"
    do_prepare
    command -v nsenter >/dev/null && command -v unshare >/dev/null && command -v ip >/dev/null ||
        slv_die "unshare, nsenter and ip are needed (util-linux, iproute2)"
    install -d -m 1777 "$DATA"
    DATA=$(cd "$DATA" && pwd -P)
    local t0
    t0=$(slv_now)

    setsid unshare --net --mount --propagation private -- sleep infinity </dev/null >/dev/null 2>&1 &
    HOLDER_PID=$!
    local i=0
    # The holder is ready once it runs "sleep" in its own namespaces.
    while [ "$(cat "/proc/$HOLDER_PID/comm" 2>/dev/null)" != sleep ]; do
        alive "$HOLDER_PID" && [ $i -lt 100 ] || slv_die "the namespaces could not be made"
        sleep 0.05
        i=$((i + 1))
    done
    HOLDER_TICKS=$(start_ticks "$HOLDER_PID")
    # Where the data folder appears in the root: the folders made for it
    # now (BOUND is the first of them) are removed at stop.
    BOUND=""
    local d=$FB4_ROOT$DATA
    while [ ! -e "$d" ]; do
        BOUND=$d
        d=$(dirname "$d")
    done
    mkdir -p "$FB4_ROOT$DATA"
    DATA_IN_ROOT=$FB4_ROOT$DATA
    write_state
    in_namespaces bash -c "$(declare -f setup_inside); FB4_LOG=$FB4_LOG FB4_SYSTEM=$FB4_SYSTEM \
        setup_inside '$FB4_ROOT' '$DATA'" || { stop_recorded; slv_die "cannot set up the namespaces"; }

    # The guardian, as the user firebird, in a UTF-8 locale (non-ASCII file
    # names), started from a new session so that it outlives this script.
    # (nsenter itself, not a function: $! must become the guardian.)
    nsenter -t "$HOLDER_PID" -n -m -- setsid chroot "$FB4_ROOT" env -i LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        setpriv --reuid=firebird --regid=firebird --init-groups \
        /usr/sbin/fbguard -onetime -pidfile /run/firebird4.0/firebird.pid </dev/null >/dev/null 2>&1 &
    GUARDIAN_PID=$!
    i=0
    while [ "$(cat "/proc/$GUARDIAN_PID/comm" 2>/dev/null)" != fbguard ]; do
        alive "$GUARDIAN_PID" && [ $i -lt 100 ] || { stop_recorded; slv_die "the 4.0 guardian did not start"; }
        sleep 0.05
        i=$((i + 1))
    done
    GUARDIAN_TICKS=$(start_ticks "$GUARDIAN_PID")
    write_state
    i=0
    until probe; do
        if ! alive "$GUARDIAN_PID" || [ $i -ge $((START_TIMEOUT * 4)) ]; then
            in_namespaces sh -c "tail -n 15 '$FB4_ROOT$FB4_LOG'/*.log" >&2 2>/dev/null || true
            stop_recorded
            slv_die "the Firebird 4.0 server did not answer: $SLV_FB_ANSWER"
        fi
        sleep 0.25
        i=$((i + 1))
    done
    slv_log "started $(head -n 1 <<<"$SLV_FB_ANSWER" | sed 's/^Server version: //') on $SLV_FB_HOST:3050 of its own network in $(slv_elapsed "$t0")s (guardian pid $GUARDIAN_PID); state in $STATE"
}

stop_recorded() {
    if ! read_state; then
        slv_log "no Firebird 4.0 server is recorded in $STATE; nothing to stop"
        return 0
    fi
    if [ -n "$GUARDIAN_PID" ] && same_process "$GUARDIAN_PID" "$GUARDIAN_TICKS"; then
        kill -TERM "$GUARDIAN_PID" 2>/dev/null || true
        if ! wait_gone "$GUARDIAN_PID" "$STOP_TIMEOUT"; then
            slv_log "the 4.0 guardian did not end; killing it"
            kill -KILL "$GUARDIAN_PID" 2>/dev/null || true
            wait_gone "$GUARDIAN_PID" 10 || true
        fi
    fi
    if same_process "$HOLDER_PID" "$HOLDER_TICKS"; then
        # The server ends with its guardian. Anything still running in the
        # private network (a server that outlived its guardian, a guardian
        # a failed start did not record) is ours and ends now, then the
        # holder, and the namespaces go with them.
        local net pid left signal
        net=$(readlink "/proc/$HOLDER_PID/ns/net" 2>/dev/null) || net=""
        for signal in TERM KILL; do
            left=0
            for pid in $(namespace_processes "$net"); do
                [ "$pid" = "$HOLDER_PID" ] && continue
                kill "-$signal" "$pid" 2>/dev/null && left=1
            done
            [ $left -eq 0 ] && break
            sleep 2
        done
        kill -KILL "$HOLDER_PID" 2>/dev/null || true
        wait_gone "$HOLDER_PID" 10 || true
    fi
    if [ -n "$BOUND" ] && [ -d "$BOUND" ]; then
        # Only the folders made for the binding, and only while empty.
        local d=$DATA_IN_ROOT
        while rmdir "$d" 2>/dev/null && [ "$d" != "$BOUND" ]; do d=$(dirname "$d"); done
    fi
    rm -f "$STATE"
    slv_log "the Firebird 4.0 server of $STATE is stopped"
}

do_run() {
    [ $# -gt 0 ] || usage
    holder_alive || slv_die "no Firebird 4.0 server runs for $STATE (fbserver4.sh start --state $STATE)"
    exec nsenter -t "$HOLDER_PID" -n -m --wd="$PWD" -- "$@"
}

do_status() {
    if holder_alive && probe; then
        echo "running: $(head -n 1 <<<"$SLV_FB_ANSWER")"
        return 0
    fi
    echo "not running"
    return 1
}

case $ACTION in
    prepare) do_prepare ;;
    start) do_start ;;
    run) do_run "$@" ;;
    stop) stop_recorded ;;
    status) do_status ;;
    *) usage ;;
esac
