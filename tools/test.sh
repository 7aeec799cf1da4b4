#!/usr/bin/env bash
# Installs what the build needs, checks the direction of the includes between the
# source folders (tools/check-includes.py) and that outside input is read only through
# its doors (tools/check-untrusted.py), builds everything and runs every test (the
# window tests under a virtual X display); then runs the engine and integration
# tests again under AddressSanitizer with UBSan, and under ThreadSanitizer, and
# checks the Debian package (tools/check-package.sh). The C++ sources must be laid out
# as tools/format.sh lays them out (tools/format.sh --check); that is checked first and
# reported again at the end, after the tests ran anyway.
#   tools/test.sh            everything
#   tools/test.sh --quick    the plain build only, no sanitizer runs or package check
#   tools/test.sh --windows  only the Windows build, its engine and ui tests and its end-to-end
#                            runs under Wine (the end-to-end runs need build/test's store service)
# Without --quick the Windows leg comes last.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

jobs="${VESSA_JOBS:-$(nproc)}"
run_ctest() {
    # -noreset: an X server resets when its last client leaves, and a client that
    # connects during the reset finds no display.
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
        ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 600 "${@:2}"
}

# The Windows build (tools/build-windows.sh) and its runs under Wine: the engine and ui
# tests, then, when build/test holds the Linux store service, the client against it end
# to end. Last in a run: it sets the Wine variables for good.
windows_leg() {
    local start failed=0 service setup fonts
    start=$(date +%s)
    "$root/tools/build-windows.sh" || return 1   # also where a caller's || turns set -e off
    # A second build from nothing gives the same exe, zip and setup.
    "$root/tools/check-windows-reproducible.sh" || failed=1
    # A Wine prefix of the build's own, without the Mono and Gecko prompts.
    export WINEPREFIX="$root/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # A Windows system has fonts for Cyrillic and Greek; Debian's Wine brings none.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ ! -f "$fonts/DejaVuSans.ttf" ]; then
        mkdir -p "$fonts" && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/"
    fi
    # One wineserver for the whole run, started on the tests' display: test programs
    # that start together would each start their own, and the ones that lose the race
    # for its socket fail at once. Wine's services start with it, holding no test's output.
    mkdir -p "$WINEPREFIX"
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" sh -c '
        wineserver -p && wineboot -i </dev/null >/dev/null 2>&1
        # No window manager runs on the test display: a managed window that hides
        # waits two seconds for one to withdraw it, and may never show again.
        wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
        # A test program Wine fails to start ends at once with no output (seen once in
        # some thousand starts); such a test, and only a failed one, runs a second time.
        ctest --test-dir "$1" --output-on-failure --parallel "$2" --timeout 300 -L "engine|ui" --repeat until-pass:2
        status=$?
        wineserver -k
        exit $status' sh "$root/build/windows" "$jobs" || failed=1

    service="$root/build/test/tools/store-service/vessa-store-service"
    if [ -x "$service" ]; then
        setup="$(ls "$root"/build/windows/vessa-setup-*.exe | head -n1)"
        # The click-driven run drives the window with xdotool and reads the screen with import.
        "$root/tools/install-deps.sh" xdotool imagemagick >/dev/null
        for case in install-update-remove install-remove-app client-setup client-uninstall screenshot-plugins clicks handover; do
            echo "windows e2e: $case"
            VESSA_WINDOWS_PICTURE="$root/build/windows/vessa-windows-plugins.png" \
                VESSA_WINDOWS_TEST_HELPER="$root/build/windows/tests/vessa_test_helper.exe" xvfb-run -a -s "-screen 0 1920x1080x24" \
                /usr/bin/python3 "$root/tests/e2e/windows_runs.py" --vessa "$root/build/windows/vessa_artefacts/Release/vessa.exe" \
                --service "$service" --demo-data "$root/tools/store-service/make-demo-data.py" \
                --demo-installer "$root/build/windows/tools/windows-demo-installer/vessa-demo-installer.exe" \
                --demo-plugin "$root/build/windows/tools/windows-demo-plugin/vessa-demo-plugin.dll" \
                --client-setup "$setup" "$case" || failed=1
        done

        # The remembered window's rules under Wine, each case on an X display of its own with openbox,
        # in a prefix of their own: the runs above leave Wine's windows unmanaged, which no
        # desktop with a window manager does.
        (
            export WINEPREFIX="$root/build/windows/wine-window"
            rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
            xvfb-run -a sh -c 'wineboot -i </dev/null >/dev/null 2>&1; wineserver -w'
            cp "$fonts/DejaVuSans.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
            status=0
            for case in exact smaller scale maximised gone; do
                echo "windows window: $case"
                /usr/bin/python3 "$root/tests/e2e/windows_window_runs.py" --vessa "$root/build/windows/vessa_artefacts/Release/vessa.exe" \
                    --service "$service" "$case" || status=1
            done
            exit $status
        ) || failed=1
    else
        echo "windows e2e: skipped, no Linux store service in build/test (run tools/test.sh --quick first)"
    fi

    echo "== windows: $(( $(date +%s) - start )) s"
    return "$failed"
}

if [ "${1:-}" = "--windows" ]; then
    windows_leg
    exit
fi

# The layers' include direction and the circles first: it takes a moment and needs no build.
/usr/bin/python3 "$root/tools/check-includes.py" "$root"
# Files, JSON and trees from outside only through their doors.
/usr/bin/python3 "$root/tools/check-untrusted.py" "$root"

# Then the layout, so that its report is near the top; its failure ends the run in finish.
layout=0
if ! "$root/tools/format.sh" --check; then
    layout=1
fi

finish() {
    if [ "$layout" -ne 0 ]; then
        echo "== layout: some C++ lines are not laid out; run tools/format.sh and commit the result (the lines are near the top)"
        exit 1
    fi
    exit "${1:-0}"
}

build="$root/build/test"
"$root/tools/build.sh" "$build" Debug
cmake --install "$build" --prefix "$build/prefix" >/dev/null
run_ctest "$build"

if [ "${1:-}" = "--quick" ]; then
    finish
fi

# The Debian package as Debian's tools see it (lintian, desktop-file-validate, appstreamcli).
start=$(date +%s)
"$root/tools/check-package.sh" "$root/build/package"
echo "== package: $(( $(date +%s) - start )) s"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"

for sanitizer in address thread; do
    folder="$root/build/test-$sanitizer"
    start=$(date +%s)
    VESSA_BUILD_TARGETS="vessa_engine_tests vessa_integration_tests" \
        "$root/tools/build.sh" "$folder" RelWithDebInfo -DVESSA_SANITIZE="$sanitizer" >/dev/null
    run_ctest "$folder" -L "engine|integration"
    echo "== $sanitizer: $(( $(date +%s) - start )) s"
done

windows=0
windows_leg || windows=1
finish "$windows"
