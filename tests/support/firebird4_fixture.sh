#!/usr/bin/env bash
# Set-up of the tests' Firebird 4.0 runs (the CTest fixture "firebird4"):
# starts the Firebird 4.0 server of scripts/fbserver4.sh with the state file
# given, then lays the files where versions meet into
# $SLV_TEST_DATA/server-versions: a database and a backup made by each
# server (fb3.fdb, fb3.fbk by the machine's Firebird 3 on 127.0.0.1; fb4.fdb,
# fb4.fbk by the 4.0 server).
#
#   firebird4_fixture.sh STATE-FILE
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

STATE=${1:?usage: firebird4_fixture.sh STATE-FILE}
FB4=$SLV_SCRIPTS_DIR/fbserver4.sh
DATA=${SLV_TEST_DATA:-/var/tmp/slv-test}

bash "$FB4" start --state "$STATE" --data "$DATA"

SAMPLES=$DATA/server-versions
rm -rf "$SAMPLES"
install -d -m 0777 "$SAMPLES"

# Runs a command where the server of version $1 answers on 127.0.0.1.
on() {
    local version=$1
    shift
    if [ "$version" = 4 ]; then
        bash "$FB4" run --state "$STATE" -- "$@"
    else
        "$@"
    fi
}

for version in 3 4; do
    db=$SAMPLES/fb$version.fdb
    printf "CREATE DATABASE '%s:%s' USER '%s' PASSWORD '%s' PAGE_SIZE 4096;\nCREATE TABLE MADE_BY (NAME VARCHAR(20));\nINSERT INTO MADE_BY VALUES ('Firebird %s');\nCOMMIT;\n" \
        "$SLV_FB_HOST" "$db" "$SLV_FB_USER" "$SLV_FB_PASSWORD" "$version" |
        on "$version" env -u ISC_USER -u ISC_PASSWORD isql-fb -q -b >/dev/null ||
        slv_die "cannot make $db"
    on "$version" env -u ISC_USER -u ISC_PASSWORD fbsvcmgr "$SLV_FB_HOST:service_mgr" \
        -user "$SLV_FB_USER" -password "$SLV_FB_PASSWORD" \
        action_backup dbname "$db" bkp_file "${db%.fdb}.fbk" >/dev/null ||
        slv_die "cannot back $db up"
done
chmod 0666 "$SAMPLES"/*
slv_log "files of both versions in $SAMPLES"
