#!/usr/bin/env bash
# The installer under Wine, run silently as a suite administrator would,
# against a stand-in suite folder with a Korean name (Solvane.exe,
# SLVServer.exe, gds32.dll, an Environment.ini in CP949 and a backup):
#   1. a folder that is not a suite's (neither Solvane.exe nor
#      Environment.ini): nothing is installed;
#   2. the suite's folder: the tool's files are there, byte for byte what was
#      staged, and every file of the suite is byte for byte as it was;
#   3. uninstalling while the record of a cut-off make-server is there:
#      refused, nothing removed;
#   4. uninstalling with a lock file left behind: the tool's files and the
#      lock go, and the folder holds the suite's files, byte for byte as
#      they were, and nothing else.
#
# Usage: installer.sh INSTALLER_DIR (SolvaneDBMaint-setup.exe and stage/,
# the files it installs), in the environment scripts/windows.sh sets up
# (WINEPREFIX, WINE_DIR, the Korean locale).
set -uo pipefail

DIR=${1:?usage: installer.sh INSTALLER_DIR}
STAGE=$DIR/stage
DRIVE=$WINEPREFIX/drive_c
# No blank in the name: Wine would quote the whole /D= argument, which the
# installer then does not take.
SUITE_NAME='솔바네'
SUITE=$DRIVE/$SUITE_NAME
OTHER=$DRIVE/SolvaneOther
UNINSTALLER=$DRIVE/slv-uninstall-check.exe
TOOL_FILES=(SolvaneDBMaint.exe SolvaneDBMaint64.exe SolvaneDBMaint-uninstall.exe)
for f in "$STAGE"/*.html; do TOOL_FILES+=("$(basename "$f")"); done

FAILS=0
fail() {
    echo "installer check: $*" >&2
    FAILS=$((FAILS + 1))
}

wine_quiet() {
    "$WINE_DIR/wine64" "$@" </dev/null >/dev/null 2>&1
}

# Every file under a folder with its SHA-256, sorted by name.
hashes() {
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

make_suite() {
    rm -rf "$SUITE" "$OTHER"
    mkdir -p "$SUITE/backup" "$OTHER"
    head -c 70000 /dev/urandom >"$SUITE/Solvane.exe"
    head -c 50000 /dev/urandom >"$SUITE/SLVServer.exe"
    head -c 30000 /dev/urandom >"$SUITE/gds32.dll"
    head -c 9000 /dev/urandom >"$SUITE/backup/SLV_Backup_240619_2217.fbk"
    printf '[SYSTEM]\r\nSvrIP=192.168.0.10\r\nDBSvrIP=192.168.0.10\r\nDBPathDB=D:\\자료\\SOLVANE.FDB\r\n[SYSSETUP]\r\nDBBackPOS=C:\\%s\\backup\\\r\n' \
        "$SUITE_NAME" | iconv -f UTF-8 -t CP949 >"$SUITE/Environment.ini"
}

# The suite's files are as they were (and the tool's, as listed, are or
# are not there besides them).
expect_suite_unchanged() { # what the tool's files should be: present | absent
    local now tool f
    now=$(hashes "$SUITE")
    for f in "${TOOL_FILES[@]}"; do
        tool=$(printf '%s\n' "$now" | grep -F "  ./$f" || true)
        now=$(printf '%s\n' "$now" | grep -vF "  ./$f" || true)
        if [ "$1" = present ] && [ -z "$tool" ]; then
            fail "$f is not installed"
        elif [ "$1" = absent ] && [ -n "$tool" ]; then
            fail "$f was left behind"
        fi
    done
    if [ "$now" != "$SUITE_BEFORE" ]; then
        fail "the suite's folder changed:"
        diff <(printf '%s\n' "$SUITE_BEFORE") <(printf '%s\n' "$now") >&2
    fi
}

uninstall() {
    # A copy outside the folder, told where the tool is (_?=), runs in
    # place and is waited for.
    cp "$SUITE/SolvaneDBMaint-uninstall.exe" "$UNINSTALLER"
    wine_quiet "$UNINSTALLER" /S "_?=C:\\$SUITE_NAME"
    local rc=$?
    rm -f "$UNINSTALLER"
    return $rc
}

make_suite
SUITE_BEFORE=$(hashes "$SUITE")

# 1. Not a suite's folder.
wine_quiet "$DIR/SolvaneDBMaint-setup.exe" /S '/D=C:\SolvaneOther'
rc=$?
[ -z "$(ls -A "$OTHER")" ] || fail "installed into a folder without the suite: $(ls -A "$OTHER")"
[ $rc -ne 0 ] || fail "the refused silent install ended with exit code 0"

# 2. The suite's folder.
wine_quiet "$DIR/SolvaneDBMaint-setup.exe" /S "/D=C:\\$SUITE_NAME"
expect_suite_unchanged present
for f in "$STAGE"/*; do
    cmp -s "$f" "$SUITE/$(basename "$f")" || fail "$(basename "$f") is not what was staged"
done

# 3. A make-server was cut off: the uninstaller keeps everything.
printf 'make-server journal\r\n' >"$SUITE/SolvaneDBMaint.journal"
journal=$(sha256sum <"$SUITE/SolvaneDBMaint.journal")
uninstall && fail "the uninstaller ended with exit code 0 beside a journal"
[ "$(sha256sum <"$SUITE/SolvaneDBMaint.journal" 2>/dev/null)" = "$journal" ] ||
    fail "the journal was touched"
rm -f "$SUITE/SolvaneDBMaint.journal"
expect_suite_unchanged present

# 4. A lock file left by a tool that has ended.
: >"$SUITE/SolvaneDBMaint.lock"
uninstall || fail "the uninstaller failed (exit code $?)"
[ ! -e "$SUITE/SolvaneDBMaint.lock" ] || fail "the lock file was left behind"
expect_suite_unchanged absent
[ "$(hashes "$SUITE")" = "$SUITE_BEFORE" ] || fail "the folder holds more than the suite's files"

rm -rf "$SUITE" "$OTHER"
if [ $FAILS -eq 0 ]; then
    echo "installer: a silent install into the suite's folder and its uninstall leave the suite's files byte for byte as they were; a folder without the suite and a make-server journal are refused"
fi
[ $FAILS -eq 0 ]
