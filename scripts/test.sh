#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless: the unit and
# whole-window tests, the same tests under the address and undefined-behaviour
# sanitizers, the link and window tests under the thread sanitizer, and the end-to-end
# check of the real program under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    echo "== formatting"
    (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)
fi

echo "== build and test"
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

if [ "${ORVR_SKIP_SANITIZE:-0}" != 1 ]; then
    echo "== sanitizer build and test (address, undefined)"
    "$root/scripts/build.sh" "$root/build-asan" -DORVR_SANITIZE=ON -DORVR_BENCH=OFF
    (cd "$root/build-asan" &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --output-on-failure -j"$jobs")
fi

if [ "${ORVR_SKIP_TSAN:-0}" != 1 ]; then
    echo "== thread sanitizer build and test (link and window: the exchange thread)"
    cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVR_TSAN=ON -DORVR_BENCH=OFF >/dev/null
    tsan_tests=$(cd "$root/tests" && ls tst_link_*.cpp tst_window_*.cpp | sed 's/\.cpp$//')
    # shellcheck disable=SC2086
    cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_tests
    (cd "$root/build-tsan" &&
        TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp halt_on_error=1 exitcode=66" \
        ctest --output-on-failure -j"$jobs" -R '^tst_(link|window)_')
fi

if [ -x "$root/scripts/e2e.sh" ] && [ "${ORVR_SKIP_E2E:-0}" != 1 ]; then
    echo "== end-to-end under Xvfb"
    "$root/scripts/e2e.sh" "$root/build/bin" "$root/build/e2e-shots"
fi

if [ "${ORVR_SKIP_PACKAGE:-0}" != 1 ]; then
    echo "== installation and Debian package"
    "$root/scripts/package-check.sh" "$root/build"
fi
