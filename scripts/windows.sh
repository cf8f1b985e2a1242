#!/usr/bin/env bash
# The Windows builds of the tool: cross-compiled with MinGW-w64 and tested
# under Wine against the real Firebird server (through a test-only gds32.dll
# that hands every call to the Linux client library).
#
#   bash scripts/windows.sh test [CTEST OPTIONS...]
#                              builds build-win64/ (x86_64) and build-win32/
#                              (i686), runs the same tests of both under
#                              Wine, builds the installer and checks a
#                              silent install and uninstall
#   bash scripts/windows.sh build [x86_64|i686]    only build
#   bash scripts/windows.sh installer              builds the installer
#   bash scripts/windows.sh check-installer        installs and uninstalls it
#                              silently under Wine in a stand-in suite folder
#                              and checks the suite's files byte for byte
#   bash scripts/windows.sh run PROGRAM [ARGS...]  runs a Windows program in
#                              the builds' Wine prefix (the test emulator)
#   bash scripts/windows.sh boot | stop            starts / ends the prefix's
#                              Wine server
#   bash scripts/windows.sh pictures [DIR]         the 32-bit program's pictures
#                              for docs/ (or DIR) under Xvfb, in the Korean
#                              locale, against the Firebird server
#
# The tests need the Firebird server on 127.0.0.1 (scripts/test.sh starts
# it), the Linux client library of both widths (libfbclient2 and
# libfbclient2:i386, for the tests' gds32.dll of each width) and the
# environment that scripts/test.sh sets. Programs run with
# LANG=ko_KR.UTF-8, as on a Korean Windows (ANSI code page 949), and without
# a display unless SLV_WINE_DISPLAY names one.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

WINE_DIR=/usr/lib/wine
BUILD_WIN64=$SLV_ROOT/build-win64
BUILD_WIN32=$SLV_ROOT/build-win32
JOBS=${SLV_JOBS:-2}

# ---- the Wine prefix ------------------------------------------------------------

slv_wine_env() {
    export WINEARCH=win64
    export WINEPREFIX=${SLV_WINEPREFIX:-$SLV_ROOT/build-wine/prefix}
    export WINEDEBUG=${SLV_WINEDEBUG:--all}
    # No .NET or browser engine downloads, no desktop menu entries.
    export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
    # The caller's locale must not leak in: a Korean Windows.
    export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
    if [ -n "${SLV_WINE_DISPLAY:-}" ]; then
        export DISPLAY=$SLV_WINE_DISPLAY
    else
        unset DISPLAY WAYLAND_DISPLAY
    fi
}

# Starts the prefix's Wine server for good and boots the prefix, with the
# helper processes' output away from the caller: a test runner would
# otherwise wait for the helpers that inherit its output pipe.
slv_wine_boot() {
    slv_wine_env
    mkdir -p "$WINEPREFIX"
    local rc=0
    "$WINE_DIR/wineserver" -p >/dev/null 2>&1 || rc=$?
    # 2: a server runs already for this prefix; it was booted then.
    if [ $rc -eq 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$WINE_DIR/wine64" wineboot -u </dev/null >/dev/null 2>&1
        "$WINE_DIR/wineserver" -p >/dev/null 2>&1 || true
        slv_wine_graphics "${SLV_WINE_DISPLAY:+x11}"
    fi
}

# Windows are made without a display through Wine's null graphics driver
# (the tests), or on the X display (pictures).
slv_wine_graphics() {
    "$WINE_DIR/wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${1:-null}" /f \
        </dev/null >/dev/null 2>&1
}

slv_wine_stop() {
    slv_wine_env
    "$WINE_DIR/wineserver" -k >/dev/null 2>&1 || true
}

# The loader for a program: 32-bit programs need wine32's loader.
slv_wine_loader() {
    local offset machine
    offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
    if [ "$machine" = 014c ]; then
        [ -x "$WINE_DIR/wine" ] || slv_die "32-bit Windows programs need the package wine32:i386"
        echo "$WINE_DIR/wine"
    else
        echo "$WINE_DIR/wine64"
    fi
}

wine_run() {
    [ $# -ge 1 ] || slv_die "usage: windows.sh run PROGRAM [ARGS...]"
    locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$' ||
        slv_die "the locale ko_KR.UTF-8 is missing (scripts/setup.sh makes it)"
    slv_wine_boot
    local loader
    loader=$(slv_wine_loader "$1")
    exec "$loader" "$@"
}

# ---- builds -------------------------------------------------------------------------

build_windows() {
    local arch=$1 dir
    case $arch in
        x86_64) dir=$BUILD_WIN64 ;;
        i686) dir=$BUILD_WIN32 ;;
        *) slv_die "unknown architecture $arch" ;;
    esac
    # A Release build (see the toolchain).
    slv_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$SLV_ROOT/cmake/toolchains/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DSLV_WERROR=ON -DSLV_BENCH=OFF &&
        cmake --build "$dir" -j "$JOBS"
}

# The name the window opens its guide under, beside the program.
guide_name() {
    sed -n 's/.*GuideFileName = "\(.*\)";.*/\1/p' "$SLV_ROOT/app/core/include/app/Guide.h"
}

# The installer, from stripped copies of both programs and the Korean
# user's guide (build-win64/installer/; stage/ holds what it installs).
build_installer() {
    local out=$BUILD_WIN64/installer
    local exe64=$BUILD_WIN64/app/win32/SolvaneDBMaint.exe exe32=$BUILD_WIN32/app/win32/SolvaneDBMaint.exe
    [ -f "$exe64" ] && [ -f "$exe32" ] ||
        slv_die "build both Windows builds first (windows.sh build x86_64; windows.sh build i686)"
    rm -rf "$out/stage"
    mkdir -p "$out/stage"
    local guide
    guide=$(guide_name)
    [ -n "$guide" ] || slv_die "no guide file name in app/core/include/app/Guide.h"
    cp "$SLV_ROOT/docs/guide.ko.html" "$out/stage/$guide" &&
        x86_64-w64-mingw32-strip -o "$out/stage/SolvaneDBMaint64.exe" "$exe64" &&
        i686-w64-mingw32-strip -o "$out/stage/SolvaneDBMaint.exe" "$exe32" &&
        makensis -V2 -DVERSION="$(sed -n 's/^project(.* VERSION \([0-9.]*\) .*/\1/p' "$SLV_ROOT/CMakeLists.txt")" \
            -DWIN64_EXE="$out/stage/SolvaneDBMaint64.exe" -DWIN32_EXE="$out/stage/SolvaneDBMaint.exe" \
            -DGUIDE="$out/stage/$guide" -DGUIDE_NAME="$guide" \
            -DOUTFILE="$out/SolvaneDBMaint-setup.exe" "$SLV_ROOT/packaging/windows/installer.nsi" &&
        echo "installer: $out/SolvaneDBMaint-setup.exe"
}

# Installs and uninstalls silently in a stand-in suite folder of the prefix
# (tests/windows/installer.sh).
check_installer() {
    slv_wine_boot
    WINE_DIR=$WINE_DIR bash "$SLV_ROOT/tests/windows/installer.sh" "$BUILD_WIN64/installer"
}

run_tests() {
    slv_wine_boot
    local rc=0
    # The same tests on both widths, one after the other: the make-server
    # tests of both would end each other's stand-ins. Each width's program
    # is heard by the trace monitor of the other width. On a busy machine
    # Wine now and then fails to start a test program at all (no output,
    # a few hundredths of a second): a failed test gets one more run, and a
    # test that fails twice fails.
    SLV_OTHER_WIDTH_FBTRACEMON=$BUILD_WIN32/tools/fbtracemon/fbtracemon.exe \
        ctest --test-dir "$BUILD_WIN64" --output-on-failure -j "$JOBS" --repeat until-pass:2 \
        -L windows "$@" || rc=1
    SLV_OTHER_WIDTH_FBTRACEMON=$BUILD_WIN64/tools/fbtracemon/fbtracemon.exe \
        ctest --test-dir "$BUILD_WIN32" --output-on-failure -j "$JOBS" --repeat until-pass:2 \
        -L windows "$@" || rc=1
    return $rc
}

# ---- pictures ---------------------------------------------------------------------

# The pictures of docs/, of the 32-bit program as the suite's users run it:
# in a Wine prefix of their own (build-wine/pictures) on a private X server,
# with Wine's desktop window drawing the title bars, in the Korean locale;
# driven through the X server as a user would (xdotool), against the local
# server through the tests' gds32.dll, on data made by end_to_end.sh whose
# folder is drive D: of the prefix.

# The window's frame on Wine's desktop: at 524,166 (times the scale), its
# borders and title bar as Wine draws them at that scale.
picture_frame() { # dpi -> "left top width height client-left client-top"
    local dpi=$1
    local border=$(((3 * dpi + 48) / 96)) caption=$(((18 * dpi + 48) / 96 + 1))
    local left=$((524 * dpi / 96)) top=$((166 * dpi / 96))
    echo "$left $top $((572 * dpi / 96 + 2 * border)) $((427 * dpi / 96 + caption + 2 * border))" \
        "$((left + border)) $((top + border + caption))"
}

# Starts the program on the desktop at `dpi` and waits until it has painted.
picture_start() { # dpi tool-folder
    "$WINE_DIR/wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        </dev/null >/dev/null 2>&1
    (cd "$2" && "$WINE_DIR/wine" explorer "/desktop=shot,$((1280 * $1 / 96))x$((800 * $1 / 96))" \
        SolvaneDBMaint.exe </dev/null >/dev/null 2>&1 &)
    sleep "${SLV_SHOT_WAIT:-6}"
}

picture_stop() {
    "$WINE_DIR/wine" taskkill /f /im SolvaneDBMaint.exe >/dev/null 2>&1 || true
    "$WINE_DIR/wineserver" -k >/dev/null 2>&1 || true
}

# The window (and what lies over it) at `dpi` into FILE; with a margin,
# also what lies around it (a box over the window may reach past it), cut
# to where the desktop's colour ends.
picture_take() { # dpi file [margin]
    local frame margin=${3:-0}
    read -r -a frame <<<"$(picture_frame "$1")"
    import -display "$SLV_XVFB_DISPLAY" -window root -crop \
        "$((frame[2] + 2 * margin))x$((frame[3] + 2 * margin))+$((frame[0] - margin))+$((frame[1] - margin))" \
        +repage "$2"
    [ "$margin" -eq 0 ] || mogrify -trim +repage "$2"
}

# A click at a point of the window's client area (in the layout's pixels).
picture_click() { # dpi x y
    local frame
    read -r -a frame <<<"$(picture_frame "$1")"
    DISPLAY=$SLV_XVFB_DISPLAY xdotool mousemove "$((frame[4] + $2 * $1 / 96))" \
        "$((frame[5] + $3 * $1 / 96))" click 1
}

picture_keys() {
    DISPLAY=$SLV_XVFB_DISPLAY xdotool key "$@"
}

pictures() {
    local out=${1:-$SLV_ROOT/docs}
    local exe=$BUILD_WIN32/app/win32/SolvaneDBMaint.exe bridge=$BUILD_WIN32/tests/windows/gds32.dll
    [ -f "$exe" ] && [ -f "$bridge" ] ||
        slv_die "build the 32-bit program and its tests first (windows.sh build i686)"
    command -v xdotool >/dev/null 2>&1 || slv_die "the pictures need xdotool (scripts/setup.sh)"
    slv_fb_probe || slv_die "the pictures need the Firebird server on $SLV_FB_HOST"
    local data
    data=$(mktemp -d /var/tmp/slv-pictures-XXXXXX)
    chmod 0755 "$data"
    SLV_TEST_DATA=$data bash "$SLV_ROOT/tests/windows/end_to_end.sh" prepare d --pictures >/dev/null ||
        slv_die "cannot make the pictures' databases"
    local tool="$data/d/tool"
    cp "$exe" "$bridge" "$tool/"
    touch "$data/d/한글 자료/백업1/SLV_Backup_240612_1805.fbk" \
        "$data/d/한글 자료/백업1/SLV_Backup_240619_2217.fbk"
    printf '[SYSTEM]\r\nDBSvrIP=127.0.0.1\r\nDBPathDB=D:\\한글 자료\\큰자료.fdb\r\n[SYSSETUP]\r\nDBBackPOS=D:\\한글 자료\\백업1\\\r\n' |
        iconv -f UTF-8 -t CP949 >"$tool/Environment.ini"

    slv_start_xvfb 60 2400x1500
    export SLV_WINEPREFIX=$SLV_ROOT/build-wine/pictures SLV_WINE_DISPLAY=$SLV_XVFB_DISPLAY
    slv_wine_boot
    slv_wine_graphics x11
    ln -sfn "$data/d" "$WINEPREFIX/dosdevices/d:"
    # The title bar's buttons are drawn in Marlett, which Windows has.
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    mkdir -p "$out"

    # At rest; then a backup under way, the question that closing it asks
    # (answered Yes: the backup stops), and the error of a restore with no
    # backup file chosen.
    picture_start 96 "$tool"
    picture_take 96 "$out/window-windows.png"
    picture_click 96 501 53
    sleep "${SLV_SHOT_BACKUP_WAIT:-1.5}"
    picture_take 96 "$out/windows-backup-running.png"
    picture_keys alt+F4
    sleep 1
    picture_take 96 "$out/windows-question.png" 90
    picture_keys y
    sleep 2
    picture_click 96 501 232
    sleep 1
    picture_take 96 "$out/windows-error.png" 90
    picture_keys Return
    picture_stop

    # At 150 %.
    slv_wine_boot
    picture_start 144 "$tool"
    picture_take 144 "$out/window-windows-150.png"
    picture_stop
    "$WINE_DIR/wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
    "$WINE_DIR/wineserver" -k >/dev/null 2>&1 || true

    slv_stop_xvfb
    rm -f "$WINEPREFIX/dosdevices/d:"
    rm -rf "$data" 2>/dev/null || slv_as_root rm -rf "$data"
    unset SLV_WINE_DISPLAY SLV_WINEPREFIX
    echo "pictures in $out"
}

# ---- the command ---------------------------------------------------------------------

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
    run) wine_run "$@" ;;
    boot) slv_wine_boot ;;
    stop) slv_wine_stop ;;
    build) build_windows "${1:-x86_64}" ;;
    installer) build_installer ;;
    check-installer) check_installer ;;
    pictures) pictures "$@" ;;
    test)
        rc=0
        build_windows x86_64 || rc=1
        build_windows i686 || rc=1
        run_tests "$@" || rc=1
        { build_installer && check_installer; } || rc=1
        slv_wine_stop
        exit $rc
        ;;
    -h | --help | "") sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//' ;;
    *) slv_die "unknown command $cmd (see --help)" ;;
esac
