#!/usr/bin/env bash
# Takes the README's screenshots of the upgrade window (mid-transfer and finished) from the
# real window under Xvfb, in a private network namespace. Needs root, like the network tests.
#   tools/demo/screenshots.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath "$(dirname "$0")/../../docs/screenshots")
mkdir -p "$out"
cmake --build "$build" --target e2e_module_tests tessaly-modsim
TESSALY_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/e2e/e2e_module_tests" --gtest_filter='*Screenshots'
ls -l "$out"/upgrade-*.png
