#!/usr/bin/env bash
# Runs the Win32 window's benchmark under Wine, on a private X server (so
# that the window really paints), against the Firebird server through the
# tests' bridge gds32.dll.
#   bench/win32/run.sh FOLDER [runs]
#   bench/win32/run.sh FOLDER --pictures PREFIX
# FOLDER: a folder made by bench_commands --keep --dir FOLDER (its database
# db/SOLVANE.FDB and the restore source backup/source.fbk). --pictures takes
# the window's picture during a backup and after it: PREFIX-during.png and
# PREFIX-done.png.
# Builds build-win64-bench/ (the 64-bit Windows build with the benchmark)
# first; the Wine prefix is the Windows tests' own.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
folder=$(readlink -f "${1:?usage: bench/win32/run.sh FOLDER [runs | --pictures PREFIX]}")
runs=${2:-3}
prefix=
if [[ "$runs" == --pictures ]]; then
    prefix=$(readlink -m "${3:?usage: bench/win32/run.sh FOLDER --pictures PREFIX}")
fi
[[ -f "$folder/db/SOLVANE.FDB" && -f "$folder/backup/source.fbk" ]] || {
    echo "$folder has no db/SOLVANE.FDB and backup/source.fbk (bench_commands --keep --dir makes them)" >&2
    exit 2
}
build=$SLV_ROOT/build-win64-bench
slv_configure "$build" -DCMAKE_TOOLCHAIN_FILE="$SLV_ROOT/cmake/toolchains/mingw-x86_64.cmake" \
    -DSLV_WERROR=ON -DSLV_BENCH=ON >/dev/null
cmake --build "$build" -j "${SLV_JOBS:-2}" --target bench_win32_commands windows_gds32_bridge

# The program and its client library lie together, as in a suite's folder.
exe=$folder/win32bin
mkdir -p "$exe" "$folder/win32tool"
cp "$build/bench/win32/bench_win32_commands.exe" "$build/tests/windows/gds32.dll" "$exe/"
chmod 0777 "$folder/backup" "$folder/db"

slv_start_xvfb 70
windows=$SLV_SCRIPTS_DIR/windows.sh
graphics() {
    bash "$windows" run reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f >/dev/null 2>&1
}
export SLV_WINE_DISPLAY=$SLV_XVFB_DISPLAY
cleanup() {
    graphics null
    slv_stop_xvfb
}
trap cleanup EXIT
# The prefix draws on the X display while the benchmark runs.
graphics x11
args=(--dir "Z:${folder//\//\\}")
if [[ -n "$prefix" ]]; then
    args+=(--pictures)
else
    args+=(--runs "$runs")
fi
if [[ -n "$prefix" ]]; then
    # In a Wine desktop of its own, which draws the frame as Windows would.
    (cd "$exe" && bash "$windows" run explorer /desktop=shot,1200x720 \
        "$exe/bench_win32_commands.exe" "${args[@]}") &
else
    (cd "$exe" && bash "$windows" run "$exe/bench_win32_commands.exe" "${args[@]}") &
fi
pid=$!
if [[ -n "$prefix" ]]; then
    for moment in during done; do
        mark=$folder/win32tool/$moment.ready
        for _ in $(seq 600); do
            [[ -e "$mark" ]] && break
            sleep 0.1
        done
        sleep 1 # the window paints what it holds
        DISPLAY=$SLV_XVFB_DISPLAY import -window root "$prefix-$moment.png"
        # The window's client area on the Wine desktop.
        convert "$prefix-$moment.png" -crop 572x427+527+187 +repage "$prefix-$moment.png"
        echo "picture: $prefix-$moment.png"
        rm -f "$mark"
    done
fi
wait "$pid"
