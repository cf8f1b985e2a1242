#!/usr/bin/env bash
# Runs one disabled test of a test program in a network namespace of its
# own, where 127.0.0.1 reaches nothing but what the test itself listens on
# (the machine's database server stays out of reach and untouched).
#
#   private_network_test.sh <test program> <gtest filter>
#
# Needs root and unshare; exits 77 (skipped) without them.
set -uo pipefail
PROGRAM=${1:?usage: $0 <test program> <filter>}
FILTER=${2:?usage: $0 <test program> <filter>}
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root" >&2
    exit 77
fi
if ! command -v unshare >/dev/null 2>&1 || ! unshare --net true 2>/dev/null; then
    echo "skipped: a network namespace is not allowed here" >&2
    exit 77
fi
exec unshare --net sh -c '
    ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null || exit 1
    SLV_PRIVATE_NETWORK=1 exec "$0" --gtest_also_run_disabled_tests --gtest_filter="$1"
' "$PROGRAM" "$FILTER"
